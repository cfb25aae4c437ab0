#pragma once
// The Windows Data Protection API in its per-user scope, without Qt: bytes in, bytes out.
// std::string serves as a byte container here; it may hold any byte, NUL included.

#include <optional>
#include <string>

// Encrypts `plain` for the current Windows user. `entropy` must be given again to decrypt.
std::optional<std::string> dpapi_protect(const std::string& plain, const std::string& entropy);

// Turns a blob made by dpapi_protect back; none for another user's blob, a wrong entropy or
// damaged bytes.
std::optional<std::string> dpapi_unprotect(const std::string& blob, const std::string& entropy);
