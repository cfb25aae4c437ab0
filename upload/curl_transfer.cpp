/*
 * Carries one upload over libcurl. The constructor readies a handle with the shared options, the
 * caller adds URL, headers and body, and `perform()` or `try_perform()` runs it. Meanwhile curl
 * calls the static callbacks, which get the object back through `self` and move bytes out of
 * `_upload` and into `_body` and `_last_reply`. Each run clears the body, reply line and error
 * text of the one before, so read them before running again.
 */
#include "upload/curl_transfer.h"

#include "upload/upload_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Responses are small JSON or XML documents; anything beyond this is not read into memory.
constexpr size_t MAX_RESPONSE_BYTES = 4 * 1024 * 1024;
// A `long` because `curl_easy_setopt` is variadic and reads this option as one; a narrower or
// wider type would be misread.
constexpr long UPLOAD_BUFFER_BYTES = 512 * 1024;

// Called from the constructor and from `make_url()`, which is static and may run before any object
// exists.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::string ca_bundle_from_environment() {
    for (const char* name : {"KESTROVA_CA_BUNDLE", "CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        // The first variable that holds text wins; one set to an empty string counts as not set,
        // and the next name is tried.
        if (value && *value) return value;
    }
    return {};
}

CurlTransfer::CurlTransfer() {
    global_init_once();
    _handle = curl_easy_init();
    if (!_handle) throw UploadError("Could not create an HTTP/FTP client");
    // A failed option would leave the constructor without running the destructor.
    try {
        set(CURLOPT_ERRORBUFFER, _error_buffer);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // curl copies string options, so this local may end with the block.
        std::string ca_file = ca_bundle_from_environment();
        if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
        // Connections that never answer or stall must not hold a worker thread forever; a slow
        // transfer that keeps moving runs to its end.
        set(CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
        set(CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES);
        set(CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME_S);
        set(CURLOPT_WRITEFUNCTION, &CurlTransfer::_write);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_HEADERFUNCTION, &CurlTransfer::_header);
        set(CURLOPT_HEADERDATA, this);
    } catch (...) {
        curl_easy_cleanup(_handle);
        throw;
    }
}

CurlTransfer::~CurlTransfer() {
    // The handle goes first, since it still points at the header list.
    curl_easy_cleanup(_handle);
    curl_slist_free_all(_headers);
}

void CurlTransfer::_fail_option(CURLcode code) {
    throw UploadError(std::string("Client setup failed: ") + curl_easy_strerror(code));
}

std::string CurlTransfer::make_url(const std::string& scheme, const std::string& host, int port,
                                   const std::string& path) {
    global_init_once();
    CURLU* url = curl_url();
    if (!url) throw UploadError("Out of memory");
    std::string port_text = std::to_string(port);
    std::string result;
    // Each step runs only while `code` is zero, so the first failure is the one reported, and
    // every outcome of these calls passes the two frees before the throw.
    CURLUcode code = curl_url_set(url, CURLUPART_SCHEME, scheme.c_str(), 0);
    if (!code) {
        // A bare IPv6 address needs its brackets inside a URL.
        std::string url_host =
            host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
        // "::1" arrives here as "[::1]"; a host already in brackets is left alone.
        code = curl_url_set(url, CURLUPART_HOST, url_host.c_str(), 0);
    }
    if (!code) code = curl_url_set(url, CURLUPART_PORT, port_text.c_str(), 0);
    if (!code) code = curl_url_set(url, CURLUPART_PATH, path.c_str(), CURLU_PATH_AS_IS);
    char* text = nullptr;
    if (!code) code = curl_url_get(url, CURLUPART_URL, &text, 0);
    if (!code) result = text;
    curl_free(text);
    curl_url_cleanup(url);
    if (code) throw UploadError("Invalid host name '" + host + "': " + curl_url_strerror(code));
    return result;
}

void CurlTransfer::add_header(const std::string& line) {
    // On failure the append returns null and leaves the old list intact, so `_headers` is replaced
    // only after the check and the destructor can still free it.
    curl_slist* grown = curl_slist_append(_headers, line.c_str());
    if (!grown) throw UploadError("Out of memory");
    _headers = grown;
    set(CURLOPT_HTTPHEADER, _headers);
}

void CurlTransfer::upload_from(const QByteArray& body) {
    // The member shares the caller's bytes and keeps them alive until `_read` hands them out
    // during the run.
    _upload = body;
    _upload_pos = 0;
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &CurlTransfer::_read);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &CurlTransfer::_seek);
    set(CURLOPT_SEEKDATA, this);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Fewer, larger socket writes: the body is in memory already.
    set(CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES);
}

size_t CurlTransfer::_read(char* buffer, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t left = static_cast<size_t>(transfer->_upload.size() - transfer->_upload_pos);
    // With 10 bytes left and room for 65536, this hands out 10; the next call returns 0, which
    // tells curl the body has ended.
    size_t n = std::min(left, size * count);
    std::memcpy(buffer, transfer->_upload.constData() + transfer->_upload_pos, n);
    transfer->_upload_pos += static_cast<qsizetype>(n);
    return n;
}

// curl calls this when it has to send the body again, for instance after a redirect or an
// authentication round.
int CurlTransfer::_seek(void* self, curl_off_t offset, int origin) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // The end itself is a valid offset. Refusing with CANTSEEK, rather than failing, leaves curl
    // free to work around it.
    if (origin != SEEK_SET || offset < 0 || offset > transfer->_upload.size())
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->_upload_pos = static_cast<qsizetype>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t CurlTransfer::_write(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    if (transfer->_body.size() < MAX_RESPONSE_BYTES)
        transfer->_body.append(data, std::min(n, MAX_RESPONSE_BYTES - transfer->_body.size()));
    // Reports the whole block as taken even when part was dropped, because a smaller count would
    // make curl abort the transfer. With 100 bytes of room left, a block of 16384 adds 100 and
    // still returns 16384.
    return n;
}

size_t CurlTransfer::_header(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t n = size * count;
    std::string line(data, std::min<size_t>(n, 1024));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // The blank line that closes HTTP headers is empty by now and must not overwrite the last real
    // line.
    if (!line.empty()) transfer->_last_reply = line;
    return n;
}

CURLcode CurlTransfer::try_perform() {
    // curl may fail without writing to the buffer, so an old text would otherwise pass for the new
    // error.
    _error_buffer[0] = '\0';
    _body.clear();
    _last_reply.clear();
    // Lets the same handle send its body from the start on a repeated run.
    _upload_pos = 0;
    CURLcode code = curl_easy_perform(_handle);
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // curl reports both limits with one code; a connection that was never made tells them
        // apart.
        curl_off_t connected_us = 0;
        curl_easy_getinfo(_handle, CURLINFO_CONNECT_TIME_T, &connected_us);
        _last_error = connected_us == 0 ? connect_timeout_error() : low_speed_error();
    } else if (code != CURLE_OK) {
        _last_error = _error_buffer[0] ? std::string(_error_buffer) : curl_easy_strerror(code);
    } else {
        _last_error.clear();
    }
    return code;
}

void CurlTransfer::perform() {
    if (try_perform() != CURLE_OK) throw UploadError(_last_error);
}

// Stays 0 when no response code was received.
long CurlTransfer::response_code() const {
    long code = 0;
    curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}
