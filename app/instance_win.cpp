#include "app/instance.h"

#include <QDir>

QString instance_socket_path() {
    // A named pipe of the user's session; the server's access option limits it to the user.
    QString user = qEnvironmentVariable("USERNAME");
    user.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("kestrova-%1-%2").arg(user, qEnvironmentVariable("SESSIONNAME"));
}
