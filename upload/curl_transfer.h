#pragma once
// One libcurl easy handle per upload, with the settings every curl-based backend shares:
// certificate verification on, the CA file taken from the environment when one is named there,
// credentials passed as options (never inside a URL), and failures turned into UploadError.

#include <QByteArray>

#include <curl/curl.h>

#include <string>
#include <vector>

class CurlTransfer {
public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return _handle; }

    template <typename T> void set(CURLoption option, T value) {
        CURLcode code = curl_easy_setopt(_handle, option, value);
        if (code != CURLE_OK) _fail_option(code);
    }

    // Builds "scheme://host:port/path" with curl's own URL parser; `path` must already be
    // percent-encoded, and is kept as it is ("." and ".." segments are not squashed). A host
    // that is not a valid host name fails here.
    static std::string make_url(const std::string& scheme, const std::string& host, int port,
                                const std::string& path);

    void add_header(const std::string& line);
    // The bytes are sent from memory as the request body of an upload (FTP STOR, HTTP PUT).
    void upload_from(const QByteArray& body);

    // Runs the transfer; on failure throws UploadError with curl's own description, or with
    // the text of the limit that ended it (connect time-out, low speed).
    void perform();
    // Like perform(), but returns the curl code and leaves the description in last_error().
    CURLcode try_perform();
    std::string last_error() const { return _last_error; }

    long response_code() const;
    const std::string& response_body() const { return _body; }
    // The last reply line the server sent (for FTP, its last command reply), without CR LF.
    const std::string& last_reply_line() const { return _last_reply; }

private:
    [[noreturn]] void _fail_option(CURLcode code);
    static size_t _read(char* buffer, size_t size, size_t count, void* self);
    static int _seek(void* self, curl_off_t offset, int origin);
    static size_t _write(char* data, size_t size, size_t count, void* self);
    static size_t _header(char* data, size_t size, size_t count, void* self);

    CURL* _handle = nullptr;
    curl_slist* _headers = nullptr;
    char _error_buffer[CURL_ERROR_SIZE] = {};
    std::string _last_error;
    std::string _body;
    std::string _last_reply;
    QByteArray _upload;
    qsizetype _upload_pos = 0;
};

// The CA file named by KESTROVA_CA_BUNDLE, CURL_CA_BUNDLE or SSL_CERT_FILE, if any: it replaces
// the system's bundle, the same way the curl tool reads these variables.
std::string ca_bundle_from_environment();
