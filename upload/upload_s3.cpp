// S3 put-object with path-style addressing, signed here with Signature Version 4.
#include "common/s3_answer.h"
#include "upload/curl_transfer.h"
#include "upload/sigv4.h"
#include "upload/upload_frame.h"

#include <chrono>
#include <thread>

namespace {

constexpr int MAX_ATTEMPTS = 3; // the first try and at most two retries

// The service address split for two uses: `host` is signed and sent as a header, while `origin`
// plus the path forms the URL. Both come from one parse, so they name the same server.
struct Endpoint {
    std::string origin;    // scheme://host[:port]
    std::string host;      // the Host header, as signed
    std::string base_path; // path of the endpoint itself, without trailing "/"
};

// A part the URL lacks makes curl_url_get fail and yields empty text. curl allocates the text, so
// it is copied before curl_free, which accepts null.
std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(url, part, &text, 0) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
}

Endpoint parse_endpoint(const std::string& endpoint_url, const std::string& region) {
    std::string address = endpoint_url;
    if (address.empty()) {
        // The storage client's own default is AWS itself, which needs a real region to sign for.
        if (region.empty() || region == "auto")
            throw UploadError("No S3 endpoint URL is set: enter the service's address, or an AWS "
                              "region instead of 'auto'");
        // The region becomes part of the host name, so it must not be able to name another host.
        if (region.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
            throw UploadError("The region '" + region + "' is not an AWS region name");
        address = "https://s3." + region + ".amazonaws.com";
    }
    CURLU* url = curl_url();
    if (!url) throw UploadError("Out of memory");
    // With flags 0 curl does not guess a scheme, so an address written without one is refused.
    CURLUcode code = curl_url_set(url, CURLUPART_URL, address.c_str(), 0);
    Endpoint endpoint;
    if (code == CURLUE_OK) {
        std::string scheme = url_part(url, CURLUPART_SCHEME);
        endpoint.host = url_part(url, CURLUPART_HOST);
        std::string port = url_part(url, CURLUPART_PORT); // only when written in the URL
        // Port 9000 on host "h" gives "h:9000". The port belongs in the signed value because the
        // Host header carries it too.
        if (!port.empty()) endpoint.host += ":" + port;
        endpoint.origin = scheme + "://" + endpoint.host;
        // "/s3/" becomes "/s3", and a bare "/" becomes empty, so the path built from it never
        // starts with a doubled slash.
        endpoint.base_path = strip_trailing_slashes(url_part(url, CURLUPART_PATH));
        if (scheme != "http" && scheme != "https") code = CURLUE_UNSUPPORTED_SCHEME;
    }
    // Released before the throw below, so both outcomes free the handle.
    curl_url_cleanup(url);
    if (code != CURLUE_OK)
        throw UploadError("Invalid S3 endpoint URL: " + std::string(curl_url_strerror(code)));
    return endpoint;
}

// Status 403 with code "AccessDenied" and message "Access Denied" gives "S3 error 403
// AccessDenied: Access Denied"; when both elements come back empty, "S3 error 403" remains.
std::string s3_error_text(long status, const std::string& body) {
    std::string text = "S3 error " + std::to_string(status);
    std::string code = s3_xml_element(body, "Code");
    std::string message = s3_xml_element(body, "Message");
    if (!code.empty()) text += " " + code;
    if (!message.empty()) text += ": " + message;
    return text;
}

// `status` counts only when curl itself succeeded. A malformed URL, an unsupported protocol, a
// rejected certificate or an unusable CA file would fail the same way again, so these end the
// attempts, as does a 403; other transport errors, 429 and 503 are tried again.
bool worth_retrying(CURLcode code, long status) {
    if (code != CURLE_OK)
        return code != CURLE_URL_MALFORMAT && code != CURLE_UNSUPPORTED_PROTOCOL &&
               code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_CACERT_BADFILE;
    return status == 429 || status >= 500;
}

} // namespace

UploadResult upload_s3(const ServerRecord& record, const QByteArray& image,
                       const std::string& ext) {
    return run_upload_frame(record, image, ext, [&](const std::string& filename) {
        const std::string bucket = required_text(record, "bucket");
        SigV4Key key;
        // The key id and the region travel in the Authorization header.
        key.access_key_id = single_line(required_text(record, "s3_key_id"), "s3_key_id");
        // Needs no line break check, since it goes into the signing key and not into a header
        // line.
        key.secret_access_key = required_text(record, "s3_key_secret");
        key.region = single_line(text_or(record, "region", "auto"), "region");
        key.service = "s3";
        std::string prefix = text_or(record, "prefix", "");
        // "/img/a//" becomes "img/a", and "//" becomes empty, which leaves the file name alone as
        // the object key.
        size_t first = prefix.find_first_not_of('/');
        prefix = first == std::string::npos ? "" : strip_trailing_slashes(prefix.substr(first));
        const std::string object_key = prefix.empty() ? filename : prefix + "/" + filename;
        const Endpoint endpoint = parse_endpoint(text_or(record, "endpoint_url", ""), key.region);
        const std::string base = public_base(record);

        // Path-style: the bucket is the first path segment, never part of the host name.
        const std::string path = endpoint.base_path + "/" + sigv4_uri_encode(bucket, false) + "/" +
                                 sigv4_uri_encode(object_key, true);
        // The image is the same for every attempt, so it is hashed once, outside the loop.
        const std::string payload_hash =
            sha256_hex({image.constData(), static_cast<size_t>(image.size())});
        const std::string content_type = content_type_for(ext);

        std::string failure;
        for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
            // Waits 200 ms before the second attempt and 400 ms before the third.
            if (attempt > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt - 1)));
            // A fresh client for every attempt, signed at the moment it is sent.
            SigV4Request request;
            request.method = "PUT";
            // This same encoded string is appended to the origin for the URL; signing one spelling
            // and sending another would break the signature.
            request.canonical_uri = path;
            request.payload_hash = payload_hash;
            // Taken once per attempt, because the x-amz-date header and the signature must carry
            // the same time.
            const std::string amz_date = sigv4_amz_date_now();
            request.headers = {{"Host", endpoint.host},
                               {"Content-Type", content_type},
                               {"x-amz-content-sha256", payload_hash},
                               {"x-amz-date", amz_date}};
            const SigV4Signature signature = sigv4_sign(request, key, amz_date);

            CurlTransfer transfer;
            transfer.set(CURLOPT_URL, (endpoint.origin + path).c_str());
            transfer.set(CURLOPT_PROTOCOLS_STR, "http,https");
            // Sends exactly the headers that were signed. Authorization follows separately, as it
            // is the product of that signing.
            for (const auto& [name, value] : request.headers)
                transfer.add_header(name + ": " + value);
            transfer.add_header("Authorization: " + signature.authorization);
            transfer.add_header("Expect:");
            // A name with nothing after the colon makes curl leave out the header it would add by
            // itself.
            transfer.add_header("Accept:");
            transfer.upload_from(image);
            CURLcode code = transfer.try_perform();
            long status = code == CURLE_OK ? transfer.response_code() : 0;
            // Only a 2xx answer counts as stored. A 3xx becomes an error text and is not retried.
            if (code == CURLE_OK && status >= 200 && status < 300) return build_url(base, filename);
            failure = code != CURLE_OK ? transfer.last_error()
                                       : s3_error_text(status, transfer.response_body());
            if (!worth_retrying(code, status)) break;
        }
        // Reached after a final refusal or the last attempt, so `failure` describes the most
        // recent try.
        throw UploadError(failure);
    });
}
