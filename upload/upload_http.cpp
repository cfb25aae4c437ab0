// A multipart form-data POST to a custom endpoint through libcurl.
#include "upload/curl_transfer.h"
#include "upload/upload_frame.h"
#include "upload/web_link.h"

namespace {

std::string header_line(const std::string& name, const ServerRecord& value) {
    // A line break would let a header value smuggle in further headers.
    if (name.empty() || name.find_first_of(":\r\n \t") != std::string::npos)
        throw UploadError("The header name '" + name + "' is not valid");
    if (!value.is_string())
        throw UploadError("The value of the header '" + name + "' must be text");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find_first_of("\r\n") != std::string::npos)
        throw UploadError("The value of the header '" + name + "' contains a line break");
    // "Name;" is curl's way to send a header with an empty value.
    return text.empty() ? name + ";" : name + ": " + text;
}

// An answer without a usable link is a failure: the upload cannot be shared, and the clipboard
// must not be overwritten with nothing or with something that is not a web address.
std::string url_from_response(const std::string& body, const std::string& key) {
    ServerRecord response = ServerRecord::parse(body, nullptr, false);
    if (response.is_discarded()) throw UploadError("The server's response is not valid JSON");
    if (!response.is_object()) throw UploadError("The server's response is not a JSON object");
    const std::string quoted = "\"" + key + "\"";
    auto it = response.find(key);
    if (it == response.end())
        throw UploadError("The server's answer holds no link (no " + quoted + " in the response)");
    if (!it->is_string())
        throw UploadError("The server's answer holds no link (" + quoted + " is not text)");
    std::string url = it->get<std::string>();
    if (const std::string problem = web_link_problem(url); !problem.empty())
        throw UploadError("The server's answer holds no usable link (" + quoted + " " + problem +
                          ")");
    return url;
}

} // namespace

UploadResult upload_http(const ServerRecord& record, const QByteArray& image,
                         const std::string& ext) {
    return run_upload_frame(record, image, ext, [&](const std::string& filename) {
        const std::string upload_url = required_text(record, "upload_url");
        if (upload_url.empty())
            throw UploadError("No upload address is configured for this server");
        const std::string field_name = text_or(record, "field_name", "file");
        const std::string response_key = text_or(record, "response_url_key", "");
        // The prefix only counts when the answer does not name the link.
        const std::string base = response_key.empty() ? public_base(record) : std::string();

        CurlTransfer transfer;
        transfer.set(CURLOPT_URL, upload_url.c_str());
        transfer.set(CURLOPT_PROTOCOLS_STR, "http,https");

        auto headers = record.find("headers");
        if (headers != record.end() && !headers->is_null()) {
            if (!headers->is_object())
                throw UploadError("The setting 'headers' must be an object of texts");
            for (const auto& [name, value] : headers->items())
                transfer.add_header(header_line(name, value));
        }
        // Without this, curl waits for a "100 Continue" before sending a large body.
        transfer.add_header("Expect:");

        curl_mime* form = curl_mime_init(transfer.handle());
        if (!form) throw UploadError("Out of memory");
        struct MimeGuard {
            curl_mime* form;
            ~MimeGuard() { curl_mime_free(form); }
        } guard{form};
        curl_mimepart* part = curl_mime_addpart(form);
        if (!part || curl_mime_name(part, field_name.c_str()) != CURLE_OK ||
            curl_mime_filename(part, filename.c_str()) != CURLE_OK ||
            curl_mime_type(part, content_type_for(ext).c_str()) != CURLE_OK ||
            curl_mime_data(part, image.constData(), static_cast<size_t>(image.size())) != CURLE_OK)
            throw UploadError("Could not build the upload form");
        transfer.set(CURLOPT_MIMEPOST, form);

        transfer.perform();
        const long status = transfer.response_code();
        if (status >= 400)
            throw UploadError("The requested URL returned error: " + std::to_string(status));
        // Redirects are not followed (that would re-send the headers, credentials included, to
        // another address), so the file was not taken here.
        if (status >= 300)
            throw UploadError("The server redirected the upload (HTTP " + std::to_string(status) +
                              "); enter the final address as the upload URL");
        if (!response_key.empty()) return url_from_response(transfer.response_body(), response_key);
        return build_url(base, filename);
    });
}
