/*
 * Writes the service's log to standard error, one timestamped line per call. log_request escapes
 * the method and path with printable, adds the numbers and passes the result to log_line, which
 * puts the time and program name in front and writes under a mutex.
 */
#include "cloud/access_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::mutex log_mutex;

} // namespace

// Spaces and "%" are escaped as well, so a path stays one field and an escape cannot be mistaken
// for literal text: "a b%" becomes "a%20b%25".
std::string printable(std::string_view text, size_t limit) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text.substr(0, limit)) {
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += DIGITS[c >> 4];
            out += DIGITS[c & 0x0f];
        }
    }
    // The limit counts input bytes before escaping, so 256 bytes can give up to 768 characters
    // plus the dots.
    if (text.size() > limit) out += "...";
    return out;
}

void log_line(std::string_view text) {
    const std::string line = utc_now() + " kestrova-cloud: " + std::string(text) + "\n";
    std::lock_guard<std::mutex> lock(log_mutex);
    // The line goes out in one write under the lock, so lines from different threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void log_request(std::string_view method, std::string_view path, int status,
                 unsigned long long bytes, long long ms) {
    log_line(printable(method, 16) + " " + printable(path) + " " + std::to_string(status) + " " +
             std::to_string(bytes) + " " + std::to_string(ms) + "ms");
}
