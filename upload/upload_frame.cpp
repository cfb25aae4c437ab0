/*
 * Runs one backend's protocol steps and turns the outcome into an UploadResult, and holds the
 * setting readers and text helpers those steps share. run_upload_frame makes the file name, hands
 * it to the steps and catches what they throw. The readers report a bad setting by throwing
 * UploadError, so a backend calls them inside its steps, where the frame can catch it. find_value
 * is the lookup beneath the typed readers, and web_link_problem judges both the configured prefix
 * and the finished link.
 */
#include "upload/upload_frame.h"

#include "upload/web_link.h"

#include <QRandomGenerator>

#include <chrono>
#include <cmath>

std::string _random_id(int length) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The global generator is documented as thread-safe; several editors may upload at once.
    QRandomGenerator* source = QRandomGenerator::global();
    std::string id;
    id.reserve(length);
    // bounded(36) yields 0 to 35, which covers the 26 letters and 10 digits; the array's 37th
    // element is the terminating NUL and must stay out of reach.
    for (int i = 0; i < length; ++i)
        id += ALPHABET[source->bounded(36)];
    return id;
}

std::string _make_filename(const std::string& ext) {
    // `ext` comes without its dot: "png" and the default ten random characters give a name of 17
    // characters.
    return "kv_" + _random_id() + "." + ext;
}

std::string strip_trailing_slashes(std::string text) {
    // "a/b//" becomes "a/b", and text made only of slashes becomes empty.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string connect_timeout_error() {
    return "Could not connect: the server did not answer within " +
           std::to_string(CONNECT_TIMEOUT_S) + " seconds";
}

std::string low_speed_error() {
    // The rate is fixed wording, so it has to change together with LOW_SPEED_BYTES; the seconds
    // follow their constant.
    return "The upload stalled: less than 1 KiB/s for " + std::to_string(LOW_SPEED_TIME_S) +
           " seconds";
}

std::string public_base(const ServerRecord& record) {
    const std::string prefix = text_or(record, "url_prefix", "");
    if (prefix.empty()) return prefix;
    // web_link_problem answers with the rest of a sentence, or with empty text when it has no
    // objection, so the message reads on from "The URL prefix ".
    if (const std::string problem = web_link_problem(prefix); !problem.empty())
        throw UploadError("The URL prefix " + problem);
    return strip_trailing_slashes(prefix);
}

std::string build_url(const std::string& base, const std::string& filename) {
    // Adds exactly one slash, so `base` must arrive already stripped, as public_base returns it.
    return base.empty() ? std::string() : base + "/" + filename;
}

std::string content_type_for(const std::string& ext) {
    return ext == "png" ? "image/png" : "image/jpeg";
}

namespace {

// The pointer leads into `record` itself, so it is good only while the record lives unchanged.
const ServerRecord* find_value(const ServerRecord& record, const char* key) {
    if (!record.is_object()) return nullptr;
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

std::string required_text(const ServerRecord& record, const char* key) {
    const ServerRecord* value = find_value(record, key);
    if (!value) throw UploadError(std::string("'") + key + "'");
    if (!value->is_string())
        throw UploadError(std::string("The setting '") + key + "' must be text");
    return value->get<std::string>();
}

std::string text_or(const ServerRecord& record, const char* key, const std::string& fallback) {
    // An empty string counts as present and is returned as it is; the fallback serves only absent
    // or null keys.
    if (!find_value(record, key)) return fallback;
    return required_text(record, key);
}

bool flag_or(const ServerRecord& record, const char* key, bool fallback) {
    const ServerRecord* value = find_value(record, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    // Numbers work as switches: 0 is false, while 1 or 0.5 is true. Text such as "true" falls
    // through to the error.
    if (value->is_number()) return value->get<double>() != 0.0;
    throw UploadError(std::string("The setting '") + key + "' must be true or false");
}

std::string single_line(std::string text, const char* key) {
    if (text.find_first_of("\r\n") != std::string::npos)
        throw UploadError(std::string("The setting '") + key + "' contains a line break");
    return text;
}

int port_or(const ServerRecord& record, const char* key, int fallback) {
    const ServerRecord* value = find_value(record, key);
    if (!value) return fallback;
    long long port = -1;
    bool whole = false;
    if (value->is_number_integer()) {
        port = value->get<long long>();
        whole = true;
    } else if (value->is_number_float()) {
        double number = value->get<double>();
        whole = std::isfinite(number) && std::floor(number) == number;
        // 22.0 gives 22 and 22.5 is refused as not whole. A whole number of 1e9 or more becomes -1
        // without the cast, which could overflow, and then fails the range test below.
        port = whole && std::fabs(number) < 1e9 ? static_cast<long long>(number) : -1;
    } else if (value->is_string()) {
        // Decimal text, as a text field would hold it: digits with optional surrounding blanks.
        const std::string& text = value->get_ref<const std::string&>();
        size_t begin = text.find_first_not_of(" \t");
        size_t end = text.find_last_not_of(" \t");
        if (begin != std::string::npos) {
            std::string digits = text.substr(begin, end - begin + 1);
            // Nine digits at most keep stoll from overflowing. " 22 " gives 22; "-22" and "2 2"
            // fail on a character that is not a digit.
            whole = !digits.empty() && digits.size() <= 9 &&
                    digits.find_first_not_of("0123456789") == std::string::npos;
            if (whole) port = std::stoll(digits);
        }
    }
    if (!whole) throw UploadError(std::string("The port '") + key + "' must be a whole number");
    if (port < 1 || port > 65535)
        throw UploadError("The port " + std::to_string(port) + " is not between 1 and 65535");
    return static_cast<int>(port);
}

std::vector<std::string> record_secrets(const ServerRecord& record) {
    std::vector<std::string> secrets;
    if (!record.is_object()) return secrets;
    // Uses find and type tests instead of the throwing readers, because run_upload_frame calls
    // this outside its try block, where an UploadError would escape to the caller.
    for (const char* key : {"password", "s3_key_secret"}) {
        auto it = record.find(key);
        if (it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            secrets.push_back(it->get<std::string>());
    }
    // Every header value may be a credential (Authorization, X-Upload-Key, API tokens).
    auto headers = record.find("headers");
    if (headers != record.end() && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            if (value.is_string() && !value.get_ref<const std::string&>().empty())
                secrets.push_back(value.get<std::string>());
        }
    }
    return secrets;
}

std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // Our own texts never hold a secret; this guards library texts. A secret of a character
        // or three would turn every message into asterisks while protecting next to nothing.
        if (secret.size() < 4) continue;
        // The search resumes behind the three asterisks just written, so the loop ends even when a
        // secret itself consists of asterisks.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

UploadResult run_upload_frame(const ServerRecord& record, const QByteArray& image,
                              const std::string& ext,
                              const std::function<std::string(const std::string&)>& steps) {
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&t0] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - t0)
                                          .count());
    };
    UploadResult result;
    std::string failure;
    try {
        // A failed render hands over nothing; storing an empty file would be reported as a
        // success with a link to nothing.
        if (image.isEmpty())
            throw UploadError("There is nothing to upload: the picture is empty (0 bytes)");
        result.url = steps(_make_filename(ext));
        if (!result.url.empty()) {
            if (const std::string problem = web_link_problem(result.url); !problem.empty())
                throw UploadError("The link " + problem);
        }
        // Set last, so that an exception from the steps or from the link check leaves the result a
        // failure.
        result.success = true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unexpected error during upload";
    }
    result.elapsed_ms = elapsed();
    if (!result.success) {
        // A link refused by the check above is still stored here; a failed result must not carry
        // it.
        result.url.clear();
        result.error =
            scrub_secrets(failure.empty() ? "Upload failed" : failure, record_secrets(record));
    }
    return result;
}
