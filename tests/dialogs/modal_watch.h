#pragma once
// Answers the modal windows that a tested action runs with exec(). The action does not return
// while its window is open, so a timer on the user-interface thread looks for each new modal
// window from inside that nested loop and hands it to the test's answer, which should close it.

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalWatch : public QObject {
public:
    using Answer = std::function<void(QWidget* modal)>;

    // Without an answer, every modal window is recorded and closed.
    explicit ModalWatch(Answer answer = {}) : _answer(std::move(answer)) {
        _timer.setInterval(20);
        connect(&_timer, &QTimer::timeout, this, &ModalWatch::_look);
        _timer.start();
    }

    // "<title>|<text>" of every message box seen, and the class name of every other window.
    QStringList seen() const { return _seen; }
    int count() const { return int(_seen.size()); }
    // The parent of the first window seen.
    QWidget* first_parent() const { return _parents.isEmpty() ? nullptr : _parents[0].data(); }

    static void close(QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(0);
        else
            modal->close();
    }

private:
    void _look() {
        QWidget* modal = QApplication::activeModalWidget();
        // A window is marked rather than remembered: once a message box over a dialog is gone, the
        // dialog is the active modal window again, and must not count twice.
        if (!modal || modal->property(seen_mark).toBool() || !modal->isVisible()) return;
        modal->setProperty(seen_mark, true);
        _parents << QPointer<QWidget>(modal->parentWidget());
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            _seen << box->windowTitle() + QLatin1Char('|') + box->text();
        else
            _seen << QString::fromLatin1(modal->metaObject()->className());
        // Answered from an event of its own, so that a window the answer opens in turn (a
        // message box over the dialog) is seen by this watch too.
        const QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, target] {
            if (!target) return;
            if (_answer)
                _answer(target);
            else
                close(target);
        });
    }

    static constexpr const char* seen_mark = "modal_watch_seen";

    Answer _answer;
    QTimer _timer;
    QList<QPointer<QWidget>> _parents;
    QStringList _seen;
};
