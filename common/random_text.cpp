#include "common/random_text.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace {

void fill_random(unsigned char* out, size_t size) {
    // RAND_bytes is safe to call from several threads (OpenSSL 1.1 and later).
    if (RAND_bytes(out, static_cast<int>(size)) != 1)
        throw std::runtime_error("The system's random source failed");
}

} // namespace

std::string random_chars(std::string_view alphabet, size_t length) {
    if (alphabet.size() < 2 || alphabet.size() > 256)
        throw std::invalid_argument("random_chars needs 2 to 256 characters");
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so that
    // every character is equally likely.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    std::string text;
    text.reserve(length);
    unsigned char pool[64];
    while (text.size() < length) {
        fill_random(pool, sizeof pool);
        for (unsigned char byte : pool) {
            if (byte >= limit) continue;
            text += alphabet[byte % alphabet.size()];
            if (text.size() == length) break;
        }
    }
    return text;
}

std::string base64_url(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += URL_SAFE_ALPHABET[(buffer >> bits) & 0x3f];
        }
    }
    if (bits > 0) text += URL_SAFE_ALPHABET[(buffer << (6 - bits)) & 0x3f];
    return text;
}

std::string random_url_safe_key(size_t count) {
    std::string bytes(count, '\0');
    fill_random(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    return base64_url(bytes);
}
