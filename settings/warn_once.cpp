/*
 * Records each text in a mutex-guarded set before logging it outside the lock, so concurrent
 * callers log it once.
 */
#include "settings/warn_once.h"

#include "base/log.h"

#include <QMutex>
#include <QSet>

void warn_once(const QString& message) {
    static QMutex mutex;
    static QSet<QString> warned;
    {
        QMutexLocker lock(&mutex);
        if (warned.contains(message)) return;
        warned.insert(message);
    }
    qCWarning(lc_kestrova).noquote() << message;
}
