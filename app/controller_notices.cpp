// Balloons for what the settings store has to tell the user: a settings file that could not be
// read, a key that cannot be used.
#include "app/controller.h"

#include "settings/settings_notice.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

namespace {

// The first ones wait until the tray is in place and a hotkey warning (shown at 1000 ms for
// 5000 ms) has had its turn; a balloon replaces the one shown before it.
constexpr int FIRST_NOTICE_DELAY_MS = 6500;
constexpr int NOTICE_SHOWN_MS = 10000;

} // namespace

void Kestrova::_show_settings_notices() {
    // Several notices follow one another instead of replacing each other at once.
    auto next_free = std::make_shared<QDeadlineTimer>(FIRST_NOTICE_DELAY_MS);
    set_settings_notice_handler([controller = QPointer<Kestrova>(this),
                                 next_free](const QString& text) {
        if (!controller) return;
        const int delay = int(next_free->remainingTime());
        *next_free = QDeadlineTimer(delay + NOTICE_SHOWN_MS);
        QTimer::singleShot(delay, controller.data(), [controller, text] {
            if (controller && controller->tray)
                controller->tray->showMessage(QStringLiteral("Kestrova \u2014 Settings Warning"),
                                              text, QSystemTrayIcon::Warning, NOTICE_SHOWN_MS);
        });
    });
}
