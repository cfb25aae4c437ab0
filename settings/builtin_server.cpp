/*
 * Builds the settings entry of the built-in upload service from a JSON deployment file and two
 * environment variables. BUILTIN_SERVER calls load_deployment, which finds and reads the file,
 * lets the variables override it, strips trailing slashes, then blanks what fails the two
 * validators. Nothing is cached here: a new call reads file and environment again. The entry gets
 * its addresses and key only when both settings pass.
 */
#include "settings/builtin_server.h"

#include "settings/settings.h"
#include "settings/warn_once.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <algorithm>

namespace {

const char* const DEPLOYMENT_FILE_NAME = "deployment.json";

QString env_text(const char* name) {
    return qEnvironmentVariable(name);
}

QString find_deployment_file() {
    // A set variable ends the search even when it is empty or names no existing file: the folders
    // below are then not tried.
    if (qEnvironmentVariableIsSet("KESTROVA_DEPLOYMENT_FILE"))
        return env_text("KESTROVA_DEPLOYMENT_FILE");
    QStringList folders{QStringLiteral(KESTROVA_RESOURCE_DIR)};
    // applicationDirPath() needs an application object, so a call without one looks only in the
    // two resource folders.
    if (QCoreApplication::instance()) {
        const QString program_dir = QCoreApplication::applicationDirPath();
        folders << program_dir << program_dir + QStringLiteral("/resources");
    }
    folders << QStringLiteral(KESTROVA_SOURCE_RESOURCE_DIR);
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(DEPLOYMENT_FILE_NAME);
        if (QFile::exists(path)) return path;
    }
    return {};
}

void read_deployment_file(const QString& path, Deployment& deployment) {
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists()) warn_once(QStringLiteral("Deployment file %1 cannot be read").arg(path));
        return;
    }
    // The false turns parse exceptions off: malformed text gives a discarded value, which the
    // is_object() check below catches together with arrays and plain values.
    const SettingsRecord document =
        SettingsRecord::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object()) {
        warn_once(QStringLiteral("Deployment file %1 is not a JSON object; ignored").arg(path));
        return;
    }
    deployment.origin = json_string(document, "service_origin");
    deployment.upload_key = json_string(document, "upload_key");
}

// An address of this machine itself: "localhost", an IPv4 address in 127.0.0.0/8 or ::1. Names
// that only start like one ("127.0.0.1.example.net") are other hosts.
bool loopback_host(const QString& host) {
    if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127")) return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        bool number = false;
        const int value = part.toInt(&number, 10);
        return number && part.size() <= 3 && !part.startsWith(QLatin1Char('+')) &&
               !part.startsWith(QLatin1Char('-')) && value >= 0 && value <= 255;
    });
}

} // namespace

bool valid_service_origin(const std::string& origin) {
    const QUrl url(QString::fromStdString(origin), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()) return false;
    // The upload key travels in a header: only TLS, except to this machine for local testing.
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && loopback_host(url.host()));
}

bool valid_upload_key(const std::string& key) {
    // Nothing is trimmed, so a key pasted with a trailing line break has 44 characters and is
    // refused.
    return key.size() == 43 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

Deployment load_deployment() {
    Deployment deployment;
    const QString path = find_deployment_file();
    read_deployment_file(path, deployment);
    // Being set is what counts: an empty variable blanks the file's value, and the service then
    // stays unconfigured.
    if (qEnvironmentVariableIsSet("KESTROVA_SERVICE_ORIGIN"))
        deployment.origin = env_text("KESTROVA_SERVICE_ORIGIN").toStdString();
    if (qEnvironmentVariableIsSet("KESTROVA_SERVICE_UPLOAD_KEY"))
        deployment.upload_key = env_text("KESTROVA_SERVICE_UPLOAD_KEY").toStdString();

    while (deployment.origin.size() > 1 && deployment.origin.back() == '/')
        deployment.origin.pop_back();
    if (!deployment.origin.empty() && !valid_service_origin(deployment.origin)) {
        warn_once(QStringLiteral("The built-in upload service's origin \"%1\" is not an https "
                                 "origin (scheme and host only; plain http only to this "
                                 "machine); the service is not configured")
                      .arg(QString::fromStdString(deployment.origin)));
        deployment.origin.clear();
    }
    if (!deployment.upload_key.empty() && !valid_upload_key(deployment.upload_key)) {
        warn_once(
            QStringLiteral("The built-in upload service's upload key is not 43 characters "
                           "of letters, digits, \"-\" and \"_\"; the service is not configured"));
        deployment.upload_key.clear();
    }
    // Also reached when one value was just blanked above, so a bad origin beside a good key leads
    // to both warnings; two empty values stay silent.
    if (!deployment.complete() && !(deployment.origin.empty() && deployment.upload_key.empty()))
        warn_once(QStringLiteral("The built-in upload service needs both an origin and an upload "
                                 "key; the service is not configured"));
    return deployment;
}

SettingsRecord BUILTIN_SERVER() {
    const Deployment deployment = load_deployment();
    // Without a complete deployment the entry is still listed, with an empty upload_url and
    // url_prefix: an upload to it then fails with a clear message instead of reaching a guess.
    const std::string origin = deployment.complete() ? deployment.origin : std::string();
    // A key without an origin is dropped too, so the entry never holds half a deployment.
    const std::string key = deployment.complete() ? deployment.upload_key : std::string();
    SettingsRecord server = SettingsRecord::object();
    server["id"] = BUILTIN_SERVER_ID;
    server["name"] = "Kestrova Cloud";
    server["type"] = "http";
    server["upload_url"] = origin.empty() ? std::string() : origin + "/files/upload";
    server["field_name"] = "file";
    server["headers"] = SettingsRecord::object();
    server["headers"]["X-Upload-Key"] = key;
    server["response_url_key"] = "url";
    server["url_prefix"] = origin.empty() ? std::string() : origin + "/files";
    return server;
}
