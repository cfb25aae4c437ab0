/*
 * Holds process-wide notices behind one mutex: a new text is recorded, then goes to the handler or
 * waits in a list that the next handler drains.
 */
#include "settings/settings_notice.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

namespace {

struct Notices {
    QMutex mutex;
    QSet<QString> posted;
    QStringList pending;
    SettingsNoticeHandler handler;
};

Notices& notices() {
    static Notices n;
    return n;
}

} // namespace

void post_settings_notice(const QString& text) {
    Notices& n = notices();
    SettingsNoticeHandler handler;
    {
        QMutexLocker lock(&n.mutex);
        if (n.posted.contains(text)) return;
        // Recorded before delivery, so a handler that posts the same text again returns at the
        // check above.
        n.posted.insert(text);
        if (!n.handler) {
            n.pending.append(text);
            return;
        }
        handler = n.handler;
    }
    // Outside the lock: the handler may well load the settings again.
    handler(text);
}

void set_settings_notice_handler(SettingsNoticeHandler handler) {
    Notices& n = notices();
    QStringList pending;
    {
        QMutexLocker lock(&n.mutex);
        n.handler = handler;
        // A null handler leaves the list as it is.
        if (handler) pending.swap(n.pending);
    }
    for (const QString& text : pending)
        handler(text);
}
