#pragma once
// Helpers for the dialog tests: answering the message boxes a dialog opens inside its own modal
// loop, and reading the settings file as it is on disk.

#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace dialog_test {

// Watches for a message box becoming the active modal window and answers it with `answer`; the
// box's title and text are kept. Polls from a timer, so it also runs inside the nested event loop
// of the box itself.
class MessageBoxWatcher : public QObject {
public:
    explicit MessageBoxWatcher(std::function<void(QMessageBox*)> answer)
        : _answer(std::move(answer)) {
        connect(&_poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == _answered) return;
            _answered = box;
            ++count;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            _answer(box);
        });
        _poll.start(20);
    }

    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    std::function<void(QMessageBox*)> _answer;
    QTimer _poll;
    QPointer<QMessageBox> _answered;
};

inline QByteArray settings_file_bytes() {
    QFile file(SETTINGS_PATH());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline SettingsRecord settings_file() {
    return SettingsRecord::parse(settings_file_bytes().toStdString());
}

inline void write_settings_file(const SettingsRecord& record) {
    QDir().mkpath(app_data_dir());
    QFile file(SETTINGS_PATH());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const std::string text = record.dump(2);
    file.write(text.data(), qint64(text.size()));
}

} // namespace dialog_test
