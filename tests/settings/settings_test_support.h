#pragma once
// Shared pieces of the settings tests: the settings folder of the test's own APPDATA, and the
// warnings the store logs.

#include "settings/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <string>

inline void clear_settings_folder() {
    QDir(app_data_dir()).removeRecursively();
    QDir().mkpath(app_data_dir());
}

inline void write_settings_bytes(const QByteArray& bytes) {
    QFile file(SETTINGS_PATH());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test's settings file");
}

inline QByteArray read_settings_bytes() {
    QFile file(SETTINGS_PATH());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline SettingsRecord read_settings_json() {
    return SettingsRecord::parse(read_settings_bytes().toStdString(), nullptr, false);
}

inline SettingsRecord json(const char* text) {
    return SettingsRecord::parse(text);
}

// Every message logged while installed, as "category: text", passed on to Qt Test's handler.
class MessageLog {
public:
    MessageLog() {
        _messages().clear();
        _previous() = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog() { qInstallMessageHandler(_previous()); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList messages() const { return _messages(); }
    int count_containing(const QString& part) const {
        int n = 0;
        for (const QString& message : _messages())
            n += message.contains(part) ? 1 : 0;
        return n;
    }
    QString all() const { return _messages().join(QLatin1Char('\n')); }

private:
    static QStringList& _messages() {
        static QStringList messages;
        return messages;
    }
    static QtMessageHandler& _previous() {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        _messages().append(QLatin1String(context.category ? context.category : "") +
                           QLatin1String(": ") + text);
        if (_previous()) _previous()(type, context, text);
    }
};

inline QString dump_of(const SettingsRecord& record) {
    return QString::fromStdString(
        record.dump(-1, ' ', false, SettingsRecord::error_handler_t::replace));
}

// Compares two JSON values by their text, so that a failure shows both.
#define QCOMPARE_JSON(actual, expected) QCOMPARE(dump_of(actual), dump_of(SettingsRecord(expected)))
