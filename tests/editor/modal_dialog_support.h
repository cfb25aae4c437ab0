#pragma once
// Answers a modal dialog from inside its own event loop: `open` starts whatever runs the dialog,
// and `answer` is called once with the dialog as soon as it is shown. Bounded: after about five
// seconds without a dialog the poll gives up. Returns whether the dialog was answered.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

template <typename Dialog>
bool answer_modal_dialog(const std::function<void()>& open,
                         const std::function<void(Dialog*)>& answer) {
    bool answered = false;
    int tries = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (++tries > 250) poll.stop();
            return;
        }
        poll.stop();
        answered = true;
        answer(dialog);
    });
    poll.start();
    open();
    return answered;
}
