/*
 * Wraps the two DPAPI calls so that strings go in and come out, with a failed call giving nullopt.
 * Inputs are lent to Windows through blob_of; take turns the buffer Windows allocated into a
 * string.
 */
#include "dpapi_win32.h"

#include <windows.h>

#include <dpapi.h>

namespace {

// The blob points into `bytes` without a copy, so the string must outlive it.
DATA_BLOB blob_of(const std::string& bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

std::string take(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The buffer may hold decrypted text, so it is wiped before it is freed.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

std::optional<std::string> dpapi_protect(const std::string& plain, const std::string& entropy) {
    DATA_BLOB in = blob_of(plain);
    DATA_BLOB extra = blob_of(entropy);
    DATA_BLOB out{};
    // No CRYPTPROTECT_LOCAL_MACHINE: only this user can turn it back. Never a dialog.
    if (!CryptProtectData(&in, L"Kestrova", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    return take(out);
}

std::optional<std::string> dpapi_unprotect(const std::string& blob, const std::string& entropy) {
    DATA_BLOB in = blob_of(blob);
    DATA_BLOB extra = blob_of(entropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    return take(out);
}
