#pragma once
// What every upload backend shares: the file name, the URL rule, record readers and the frame
// that turns a run of protocol steps into an UploadResult.

#include "upload/upload_backends.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Thrown inside a backend only; the frame turns it into a failed result.
struct UploadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using UploadBackend = UploadResult (*)(const ServerRecord&, const QByteArray&, const std::string&);

// No upload has a cap on its whole duration, so a slow link that keeps moving is never cut off.
// A connection must be made within CONNECT_TIMEOUT_S; once made, a transfer that stays below
// LOW_SPEED_BYTES per second for LOW_SPEED_TIME_S is aborted.
inline constexpr long CONNECT_TIMEOUT_S = 30;
inline constexpr long LOW_SPEED_BYTES = 1024;
inline constexpr long LOW_SPEED_TIME_S = 30;
// The failure texts of the two limits.
std::string connect_timeout_error();
std::string low_speed_error();

// Type name to backend, in dispatch order.
extern const std::vector<std::pair<std::string, UploadBackend>> BACKENDS;

UploadResult upload_sftp(const ServerRecord& record, const QByteArray& image,
                         const std::string& ext = "png");
UploadResult upload_ftp(const ServerRecord& record, const QByteArray& image,
                        const std::string& ext = "png");
UploadResult upload_s3(const ServerRecord& record, const QByteArray& image,
                       const std::string& ext = "png");
UploadResult upload_http(const ServerRecord& record, const QByteArray& image,
                         const std::string& ext = "png");

// `length` characters from a-z0-9, from a source that is safe to share between threads.
std::string _random_id(int length = 10);
// "kv_" + _random_id() + "." + ext
std::string _make_filename(const std::string& ext);

std::string strip_trailing_slashes(std::string text);
// The public address of the folder the files land in: `url_prefix` without its trailing slashes,
// or "" when the server has none. Read before connecting, so that a prefix that is not an http or
// https address fails the upload before anything is sent.
std::string public_base(const ServerRecord& record);
// `base`, "/", the file name; "" (the file is stored but has no public link) when `base` is "".
std::string build_url(const std::string& base, const std::string& filename);
// "image/png" for exactly "png", else "image/jpeg".
std::string content_type_for(const std::string& ext);

// Record readers. A missing required key fails with the key's name in single quotes; a key of
// the wrong type fails with a sentence naming it. null counts as absent.
std::string required_text(const ServerRecord& record, const char* key);
std::string text_or(const ServerRecord& record, const char* key, const std::string& fallback);
bool flag_or(const ServerRecord& record, const char* key, bool fallback);
// `text` unchanged; fails when it holds a line break, which would end the protocol command or
// header line that carries the value of `key` and start another one.
std::string single_line(std::string text, const char* key);
// A JSON whole number or decimal text, 1 to 65535.
int port_or(const ServerRecord& record, const char* key, int fallback);

// The record's secret values, so that no failure text can carry them.
std::vector<std::string> record_secrets(const ServerRecord& record);
std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets);

// Runs `steps` (which returns the public URL, or "" when there is none) inside the common frame:
// an empty image refused before anything is sent, monotonic timing, a fresh file name, a link
// that is not a clean http(s) address turned into a failure, and every exception turned into a
// failed result with the secrets scrubbed.
UploadResult run_upload_frame(const ServerRecord& record, const QByteArray& image,
                              const std::string& ext,
                              const std::function<std::string(const std::string& filename)>& steps);
