#pragma once
// Random names and keys from the operating system's cryptographic source, safe to use from
// several threads at once.

#include <cstddef>
#include <string>
#include <string_view>

// The 64 characters of the URL-safe base64 alphabet (RFC 4648 section 5).
inline constexpr std::string_view URL_SAFE_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// `length` characters drawn independently and uniformly from `alphabet` (2 to 256 characters).
// Throws std::runtime_error when the random source fails.
std::string random_chars(std::string_view alphabet, size_t length);

// `count` random bytes written as unpadded URL-safe base64: 32 bytes give 43 characters.
std::string random_url_safe_key(size_t count = 32);

// Unpadded URL-safe base64 of `bytes`.
std::string base64_url(std::string_view bytes);
