/*
 * Decides whether a text may serve as a web link and reports the first problem found. Plain checks
 * on the raw bytes come first, so libcurl parses only text that passed them.
 */
#include "upload/web_link.h"

#include <curl/curl.h>

#include <cctype>

bool has_control_characters(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // C2 A0, the no-break space, passes because A0 lies above this range.
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

namespace {

bool starts_with_web_scheme(const std::string& text) {
    std::string head;
    for (size_t i = 0; i < text.size() && i < 8; ++i)
        head += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    // The character after "//" must begin the host: "https:///x" is not an address.
    for (const std::string scheme : {"http://", "https://"}) {
        if (head.compare(0, scheme.size(), scheme) == 0)
            return text.size() > scheme.size() && text[scheme.size()] != '/';
    }
    return false;
}

} // namespace

std::string web_link_problem(const std::string& text) {
    if (text.empty()) return "is empty";
    // This also catches an embedded NUL, which would otherwise cut the text short at c_str()
    // below.
    if (has_control_characters(text)) return "holds control characters";
    if (!starts_with_web_scheme(text)) return "is not an http or https address";
    CURLU* url = curl_url();
    if (!url) return "could not be checked (out of memory)";
    const CURLUcode code = curl_url_set(url, CURLUPART_URL, text.c_str(), 0);
    char* host = nullptr;
    const bool has_host = code == CURLUE_OK &&
                          curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    // The host string is freed separately from the handle; it is still null if parsing failed,
    // which curl_free accepts.
    curl_free(host);
    curl_url_cleanup(url);
    if (code != CURLUE_OK)
        return std::string("is not a valid address (") + curl_url_strerror(code) + ")";
    if (!has_host) return "names no host";
    return {};
}
