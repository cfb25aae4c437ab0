#include "base/log.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <cstring>
#include <typeinfo>

Q_LOGGING_CATEGORY(lc_kestrova, "kestrova")
Q_LOGGING_CATEGORY(lc_editor, "kestrova.editor")
Q_LOGGING_CATEGORY(lc_canvas, "kestrova.canvas")

namespace {

QString g_log_path;
QMutex g_log_mutex;

// The log names servers, hosts and files of the user: it is the user's alone, as the settings.
constexpr QFileDevice::Permissions LOG_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool open_log(QFile& file) {
    return file.open(QIODevice::Append, LOG_PERMISSIONS);
}

const char* level_name(QtMsgType type) {
    switch (type) {
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "CRITICAL";
    default:
        return nullptr;
    }
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString line = format_log_line(type, context.category, message);
    if (line.isEmpty()) return;
    QMutexLocker lock(&g_log_mutex);
    QFile file(g_log_path);
    // The log is only ever appended to; a log that cannot be opened must not stop the program.
    // Lines end in "\n" on every platform, so the file reads the same wherever it was written.
    if (open_log(file)) file.write(line.toLocal8Bit() + '\n');
}

} // namespace

QString format_log_line(QtMsgType type, const char* category, const QString& message) {
    const char* level = level_name(type);
    if (!level) return {};
    // Qt's own unnamed messages belong to the application logger.
    const char* logger =
        (!category || std::strcmp(category, "default") == 0) ? "kestrova" : category;
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QLatin1Char(' ') + QLatin1String(level) + QLatin1Char(' ') + QLatin1String(logger) +
           QLatin1String(": ") + message;
}

void install_log_handler(const QString& log_path) {
    {
        QMutexLocker lock(&g_log_mutex);
        g_log_path = log_path;
        // The log exists from start-up on, also while nothing has gone wrong, so that a user who
        // looks for it finds it where the documentation says.
        QFile file(log_path);
        if (open_log(file)) {
            // A log from an older version may still be open to others.
            if (file.permissions() &
                ~(LOG_PERMISSIONS | QFileDevice::ReadUser | QFileDevice::WriteUser))
                file.setPermissions(LOG_PERMISSIONS);
            file.close();
        }
    }
    qInstallMessageHandler(handler);
}

QString describe_exception(const std::exception& error) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()),
                                        QString::fromLocal8Bit(error.what()));
}

QString describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return describe_exception(error);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
