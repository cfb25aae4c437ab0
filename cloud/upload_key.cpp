/*
 * Keeps one shared upload key in a file and checks the keys that requests bring. Loading tries the
 * existing file first, and only a missing file leads to a new key being generated and written. A
 * file that exists but holds unusable text is reported through the error field and is not
 * replaced. Callers should look at that field before using the key.
 */
#include "cloud/upload_key.h"

#include "common/random_text.h"
#include "common/sigv4.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 32 bytes are 256 bits; at 6 bits a character that makes 42 full characters and one for the last
// 4 bits.
constexpr size_t KEY_LENGTH = 43;

// Returns true once the file could be opened, even if its text is unusable, in which case
// out.error is set. False means open() failed and errno still tells why, which the caller depends
// on.
bool read_key(const std::string& path, UploadKeyFile& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[256];
    ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // An empty file or a failed read gives empty text, which then fails the length check.
    std::string text = size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (!valid_upload_key_text(text))
        out.error = "The upload key file " + path +
                    " does not hold 43 characters of letters, digits, \"-\" and \"_\"";
    else
        out.key = text;
    return true;
}

} // namespace

bool valid_upload_key_text(std::string_view key) {
    if (key.size() != KEY_LENGTH) return false;
    for (char c : key)
        if (URL_SAFE_ALPHABET.find(c) == std::string_view::npos) return false;
    return true;
}

UploadKeyFile load_or_create_upload_key(const std::string& path) {
    UploadKeyFile result;
    if (read_key(path, result)) return result;
    if (errno != ENOENT) {
        result.error = "Cannot read the upload key file " + path + ": " + std::strerror(errno);
        return result;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Errors here are dropped because the open() below fails and reports the reason.
    std::error_code ignored;
    if (!parent.empty() && !std::filesystem::exists(parent, ignored)) {
        std::filesystem::create_directories(parent, ignored);
        ::chmod(parent.c_str(), 0700);
    }
    const std::string key = random_url_safe_key(32);
    // O_EXCL makes creation fail when the file already exists, so two instances starting together
    // cannot overwrite each other's key.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another instance may have made it a moment ago.
        if (errno == EEXIST && read_key(path, result)) return result;
        result.error = "Cannot create the upload key file " + path + ": " + std::strerror(errno);
        return result;
    }
    const std::string line = key + "\n";
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file must not stay, or the next start would find it and reject its text
    // instead of making a new key.
    if (!written) {
        ::unlink(path.c_str());
        result.error = "Cannot write the upload key file " + path;
        return result;
    }
    result.key = key;
    result.created = true;
    return result;
}

bool upload_key_matches(std::string_view expected, std::string_view given) {
    // Hashing first makes both sides the same length, so the comparison's time says nothing.
    const std::string a = sha256_hex(expected);
    const std::string b = sha256_hex(given);
    // An empty expected key matches nothing, not even an empty given one.
    return !expected.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
