// Secret values protected with the Windows Data Protection API for the current user.
#include "settings/secrets.h"

#include "settings/dpapi_win32.h"

#include <QByteArray>

namespace {

// Ties the blobs to this program: another program of the same user has to know it as well.
const char* const ENTROPY = "Kestrova settings secret";

std::string scheme_prefix() {
    return std::string(PROTECTED_SECRET_PREFIX) + "dpapi:";
}

} // namespace

std::optional<std::string> protect_secret(const std::string& plain) {
    const std::optional<std::string> blob = dpapi_protect(plain, ENTROPY);
    if (!blob) return std::nullopt;
    return scheme_prefix() + QByteArray::fromStdString(*blob).toBase64().toStdString();
}

std::optional<std::string> unprotect_secret(const std::string& stored) {
    const std::string prefix = scheme_prefix();
    if (!stored.starts_with(prefix)) return std::nullopt;
    const QByteArray blob =
        QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(prefix.size())),
                               QByteArray::AbortOnBase64DecodingErrors);
    if (blob.isEmpty()) return std::nullopt;
    return dpapi_unprotect(blob.toStdString(), ENTROPY);
}
