// Secret values protected with the Windows Data Protection API for the current user.
#include "settings/secrets.h"

#include "settings/dpapi_win32.h"

#include <QByteArray>

namespace {

// Ties the blobs to this program: another program of the same user has to know it as well.
const char* const ENTROPY = "Kestrova settings secret";

const char* const SCHEME = "dpapi";

} // namespace

std::optional<std::string> protect_secret(const std::string& plain) {
    const std::optional<std::string> blob = dpapi_protect(plain, ENTROPY);
    if (!blob) return std::nullopt;
    return encode_protected_secret(SCHEME, QByteArray::fromStdString(*blob));
}

std::optional<std::string> unprotect_secret(const std::string& stored) {
    const std::optional<QByteArray> blob = decode_protected_secret(stored, SCHEME);
    if (!blob) return std::nullopt;
    return dpapi_unprotect(blob->toStdString(), ENTROPY);
}
