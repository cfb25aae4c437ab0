/*
 * Takes image uploads over HTTP, hands them to a Storage and serves them back. The pre-routing
 * hook stamps the start time and checks the headers, a route handler fills the answer, the error
 * hook adds a body where an error has none, and the logger writes the access line. An upload is
 * gathered in memory, identified by its bytes, given a fresh name and then stored. The hooks share
 * two thread-local values, so they depend on a request staying on one thread from start to log
 * line.
 */
#include "cloud/service.h"

#include "cloud/access_log.h"
#include "cloud/stored_names.h"
#include "cloud/upload_key.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace {

// Room for the multipart boundaries and part headers around the largest accepted file.
constexpr std::uint64_t MULTIPART_OVERHEAD = 64 * 1024;
// Fresh names that may collide with stored ones before an upload gives up (72 random bits
// make even one collision unheard of).
constexpr int NAME_ATTEMPTS = 4;

// 31536000 seconds are 365 days. This relies on a name keeping its content: if stored bytes could
// be replaced, caches would go on serving the old ones.
const char* const CACHE_FOREVER = "public, max-age=31536000, immutable";

// Per request, on the thread that serves it.
thread_local std::chrono::steady_clock::time_point request_start;
// File bytes received, without the multipart framing. The pre-routing hook zeroes it, so an upload
// refused early does not log the count of the thread's previous request.
thread_local unsigned long long request_bytes_in = 0;

// dump() throws on text that is not valid UTF-8, so pass fixed texts or checked names, not raw
// bytes from a request.
void answer_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump() + "\n", "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
    answer_json(res, status, {{"error", message}});
}

// A refused request leaves its body unread: the connection cannot carry another request.
void refuse_upload(httplib::Response& res, int status, const std::string& message) {
    answer_error(res, status, message);
    res.set_header("Connection", "close");
}

bool has_control_characters(const std::string& text) {
    // The unsigned type matters: as signed char, bytes from 0x80 up would be negative, fall below
    // 0x20 and get UTF-8 values refused.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    return false;
}

// What was read of the body and why reading stopped. Unless `complete` is set, `bytes` may hold
// only the beginning of the file.
struct ReceivedFile {
    std::string bytes;
    size_t parts = 0;
    bool unexpected_part = false;
    bool too_large = false;
    bool complete = false;
};

// `announced` only sizes the first reservation and is capped by `limit`, so a huge Content-Length
// cannot reserve more than an accepted file needs. Without the header it is 0 and the buffer grows
// as data arrives.
ReceivedFile receive_file(const httplib::ContentReader& reader, std::uint64_t limit,
                          std::uint64_t announced) {
    ReceivedFile file;
    // A 4K screenshot is megabytes: growing the buffer step by step would copy it many times.
    file.bytes.reserve(static_cast<size_t>(std::min(announced, limit)));
    // The first callback runs at the start of each part, the second for each piece of its content.
    // Returning false from either ends the reading and makes the reader report failure.
    file.complete = reader(
        [&file](const httplib::MultipartFormData& part) {
            ++file.parts;
            if (file.parts > 1 || part.name != "file") {
                file.unexpected_part = true;
                return false;
            }
            return true;
        },
        [&file, limit](const char* data, size_t size) {
            // Tested before appending, so the buffer never exceeds the limit. With a limit of 10
            // and 8 bytes held, a piece of 2 fits exactly, while a piece of 3 makes 11 and stops
            // the upload.
            if (file.bytes.size() + size > limit) {
                file.too_large = true;
                return false;
            }
            file.bytes.append(data, size);
            return true;
        });
    return file;
}

// The key, the content type and the announced length are checked before the body is read, so a
// request that fails them costs no file buffer.
void handle_upload(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, Storage& storage,
                   const ServiceConfig& config) {
    if (!upload_key_matches(config.upload_key, req.get_header_value("X-Upload-Key")))
        return refuse_upload(res, 401, "A valid X-Upload-Key header is required");
    if (!req.is_multipart_form_data())
        return refuse_upload(res, 400,
                             "The body must be multipart/form-data with one field \"file\"");
    // Content-Length counts the framing too, hence the allowance: with the default limit, 67108864
    // + 65536 = 67174400 bytes pass. A file slightly over the limit, or a body without this
    // header, is caught by the count in receive_file.
    if (req.has_header("Content-Length") && req.get_header_value<uint64_t>("Content-Length") >
                                                config.max_upload_bytes + MULTIPART_OVERHEAD)
        return refuse_upload(res, 413, "The file is larger than this service accepts");

    const ReceivedFile file = receive_file(reader, config.max_upload_bytes,
                                           req.get_header_value<uint64_t>("Content-Length"));
    request_bytes_in = file.bytes.size();
    // The two specific causes come first because both also leave `complete` false; tested later,
    // they would be reported as a malformed body.
    if (file.too_large)
        return refuse_upload(res, 413, "The file is larger than this service accepts");
    if (file.unexpected_part)
        return refuse_upload(res, 400, "Send exactly one multipart field, named \"file\"");
    if (!file.complete) return refuse_upload(res, 400, "The multipart body is malformed");
    // From here on the body has been read to its end, so the connection can stay open and plain
    // answer_error is enough.
    if (file.parts == 0 || file.bytes.empty()) return answer_error(res, 400, "No file was sent");
    // The bytes decide, not the part's declared type or file name. The kind found here sets both
    // the extension and the stored content type.
    const std::optional<ImageKind> kind = sniff_image(file.bytes);
    if (!kind) return answer_error(res, 415, "Only PNG and JPEG images are accepted");

    // Only name_taken reaches the next round, which draws a new name; success and failure both
    // return.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = make_stored_name(*kind);
        const PutResult put = storage.put(name, file.bytes, kind->content_type);
        if (put.outcome == PutResult::Outcome::stored)
            return answer_json(res, 201, {{"url", config.public_url + "/files/" + name}});
        if (put.outcome == PutResult::Outcome::failed) {
            // The detail goes to the log alone, since it can name the folder or the storage's own
            // error.
            log_line("storing a file failed: " + put.error);
            return answer_error(res, 500, "The file could not be stored");
        }
    }
    log_line("no free file name found");
    answer_error(res, 500, "The file could not be stored");
}

void handle_file(const httplib::Request& req, httplib::Response& res, Storage& storage) {
    const std::string name = req.matches[1];
    // Only names this service gives out reach the storage: no traversal, no listing.
    if (!is_stored_name(name)) return answer_error(res, 404, "Not found");
    GetResult got = storage.get(name);
    if (got.outcome == GetResult::Outcome::missing) return answer_error(res, 404, "Not found");
    if (got.outcome == GetResult::Outcome::failed) {
        log_line("reading a file failed: " + got.error);
        return answer_error(res, 500, "The file could not be read");
    }
    // Set before the ETag comparison so that a 304 carries it as well.
    res.set_header("Cache-Control", CACHE_FOREVER);
    // A storage may give no ETag. Without this test, a request lacking If-None-Match would compare
    // empty with empty and get a 304 with no content.
    if (!got.etag.empty()) {
        res.set_header("ETag", got.etag);
        if (req.get_header_value("If-None-Match") == got.etag) {
            res.status = 304;
            return;
        }
    }
    res.status = 200;
    // kind_of_name has a value here because is_stored_name accepted the name, and both use the
    // same list of extensions.
    res.set_content(std::move(got.bytes), kind_of_name(name)->content_type);
}

std::string error_text(int status) {
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 413:
        return "The request is larger than this service accepts";
    case 414:
        return "The address is too long";
    default:
        return "HTTP status " + std::to_string(status);
    }
}

} // namespace

// `config` is copied into the upload handler, so the caller's object may go away after this call;
// `storage` is held by reference.
void install_service(httplib::Server& server, Storage& storage, const ServiceConfig& config) {
    server.set_default_headers(
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'"}});
    // The same sum as in handle_upload. Without the overhead, a file of exactly the accepted size
    // would be refused for its framing.
    server.set_payload_max_length(config.max_upload_bytes + MULTIPART_OVERHEAD);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        request_start = std::chrono::steady_clock::now();
        request_bytes_in = 0;
        // The HTTP library takes NUL and a lone CR inside header lines as part of the value;
        // such a request is malformed (RFC 9110 section 5.5) and is refused whole.
        for (const auto& [name, value] : req.headers) {
            if (has_control_characters(name) || has_control_characters(value)) {
                // Used for any method here: routing has not begun, so a body may still be unread
                // and the connection has to close.
                refuse_upload(res, 400, "A header holds a control character");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Taking a ContentReader lets the handler run before the body is read; a plain handler would
    // get it already buffered.
    server.Post("/files/upload",
                [&storage, config](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
                    handle_upload(req, res, reader, storage, config);
                });
    server.Get(R"(/files/(.*))", [&storage](const httplib::Request& req, httplib::Response& res) {
        handle_file(req, res, storage);
    });
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content("ok\n", "text/plain");
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // The hook also sees errors the handlers answered themselves; their message is kept
            // and only empty answers get a general one.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            answer_error(res, res.status, error_text(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            answer_error(res, 500, "Internal error");
        });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        long long ms = 0;
        // The logger clears the start time after each request. One that fails before the
        // pre-routing hook then logs 0 ms, not the time since an earlier request on this thread.
        if (request_start != std::chrono::steady_clock::time_point{})
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - request_start)
                     .count();
        const unsigned long long bytes = req.method == "POST" ? request_bytes_in : res.body.size();
        log_request(req.method, req.path, res.status, bytes, ms);
        request_start = {};
    });
}
