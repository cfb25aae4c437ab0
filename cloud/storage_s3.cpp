// Files as objects in an S3-compatible bucket, path-style, signed with Signature Version 4.
// Stateless: several service instances may share one bucket.
#include "cloud/storage.h"
#include "common/s3_answer.h"

#include "common/sigv4.h"

#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

// Counts the first try as well.
constexpr int MAX_ATTEMPTS = 3;

struct Endpoint {
    std::string origin;    // scheme://host[:port], as httplib wants it
    std::string host;      // the Host header, as signed
    std::string base_path; // without trailing "/"
};

// Splits the address into the parts send needs and leaves `endpoint` untouched when it returns
// false. A query, a fragment or a user name does not match the pattern. Trailing slashes are
// dropped, so "/store/" becomes "/store" and a lone "/" becomes empty; send adds its own
// separator.
bool parse_endpoint(const std::string& url, Endpoint& endpoint) {
    static const std::regex FORM(
        R"(^(https?)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?(/[^?#]*)?$)");
    std::smatch match;
    if (!std::regex_match(url, match, FORM)) return false;
    // The port, when given, is part of the Host value, which must be the same in the signature and
    // in the request. An absent port is an empty match.
    endpoint.host = std::string(match[2]) + std::string(match[3]);
    endpoint.origin = std::string(match[1]) + "://" + endpoint.host;
    endpoint.base_path = match[4];
    while (!endpoint.base_path.empty() && endpoint.base_path.back() == '/')
        endpoint.base_path.pop_back();
    return true;
}

// Turns put and get into signed HTTP requests through send, which also does the retries. The
// members are only read after construction and each attempt builds its own client, so server
// threads calling at once share no changing state.
class S3Storage : public Storage {
public:
    S3Storage(Endpoint endpoint, SigV4Key key, std::string bucket, std::string prefix)
        : _endpoint(std::move(endpoint)), _key(std::move(key)), _bucket(std::move(bucket)),
          _prefix(std::move(prefix)) {}

    // Reports stored or failed, never name_taken: the answer to a PUT does not tell whether the
    // object existed, so keeping files apart rests on the random names. Repeating a PUT whose
    // answer was lost writes the same bytes under the same name.
    PutResult put(const std::string& name, std::string_view bytes,
                  const std::string& content_type) override {
        const Answer answer = send("PUT", name, bytes, content_type);
        if (answer.status >= 200 && answer.status < 300) return {PutResult::Outcome::stored, {}};
        return {PutResult::Outcome::failed, answer.error};
    }

    GetResult get(const std::string& name) override {
        Answer answer = send("GET", name, {}, {});
        GetResult result;
        if (answer.status == 200) {
            result.outcome = GetResult::Outcome::found;
            result.bytes = std::move(answer.body);
            result.etag = answer.etag;
        } else if (answer.status == 404) {
            result.outcome = GetResult::Outcome::missing;
        } else {
            // The outcome keeps its initial value, `failed`.
            result.error = answer.error;
        }
        return result;
    }

    std::string describe() const override {
        return "S3 bucket " + _bucket + (_prefix.empty() ? "" : "/" + _prefix) + " at " +
               _endpoint.origin;
    }

private:
    // Status 0 means that no HTTP response arrived; `error` then holds the network failure.
    struct Answer {
        int status = 0;
        std::string body;
        std::string etag;
        std::string error;
    };

    // Sends one signed request and returns the first final answer, or the last failure once the
    // attempts are used up.
    Answer send(const std::string& method, const std::string& name, std::string_view body,
                const std::string& content_type) {
        // Prefix "img" and name "kv_x.png" give "img/kv_x.png"; without a prefix the name stands
        // alone, with no leading slash.
        const std::string object_key = _prefix.empty() ? name : _prefix + "/" + name;
        const std::string path = _endpoint.base_path + "/" + sigv4_uri_encode(_bucket, false) +
                                 "/" + sigv4_uri_encode(object_key, true);
        // Computed once, as the body is the same in each attempt.
        const std::string payload_hash = sha256_hex(body);
        Answer answer;
        // The second attempt waits 200 ms and the third 400 ms. The wait blocks the thread that
        // serves the upload or download.
        for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
            if (attempt > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt - 1)));
            SigV4Request request;
            request.method = method;
            request.canonical_uri = path;
            request.payload_hash = payload_hash;
            // Taken anew for each attempt, because S3 refuses a signature whose time is too far
            // from its own and earlier attempts may have used up their timeouts. The x-amz-date
            // header and the signature must use this same value.
            const std::string amz_date = sigv4_amz_date_now();
            request.headers = {{"Host", _endpoint.host},
                               {"x-amz-content-sha256", payload_hash},
                               {"x-amz-date", amz_date}};
            if (!content_type.empty()) request.headers.emplace_back("Content-Type", content_type);
            const SigV4Signature signature = sigv4_sign(request, _key, amz_date);

            httplib::Headers headers;
            // Content-Type is signed but not copied, since client.Put adds it from its own
            // argument; copying it would send the header twice. The other headers must go out
            // exactly as signed.
            for (const auto& [header, value] : request.headers)
                if (header != "Content-Type") headers.emplace(header, value);
            headers.emplace("Authorization", signature.authorization);
            httplib::Client client(_endpoint.origin);
            client.set_url_encode(false); // the path is encoded exactly as it was signed
            client.set_connection_timeout(10);
            client.set_read_timeout(60);
            client.set_write_timeout(60);
            httplib::Result response =
                method == "PUT" ? client.Put(path, headers, body.data(), body.size(), content_type)
                                : client.Get(path, headers);
            if (!response) {
                // Clears what an earlier attempt left. Otherwise a 503 followed by a network
                // failure would still be returned with status 503.
                answer = {};
                answer.error = "S3 request failed: " + httplib::to_string(response.error());
                continue; // network failures are worth another try
            }
            answer.status = response->status;
            answer.etag = response->get_header_value("ETag");
            answer.body = std::move(response->body);
            if (answer.status >= 200 && answer.status < 300) return answer;
            answer.error = "S3 error " + std::to_string(answer.status);
            // Adds the code from the XML error body: a 403 with the code AccessDenied reads "S3
            // error 403 AccessDenied".
            const std::string code = s3_xml_element(answer.body, "Code");
            if (!code.empty()) answer.error += " " + code;
            // Only 429 and the 5xx statuses are worth repeating. Others, such as 403 or the 404 of
            // a missing file, would come back the same, so they return without a wait.
            if (answer.status != 429 && answer.status < 500) return answer;
        }
        return answer;
    }

    Endpoint _endpoint;
    SigV4Key _key;
    std::string _bucket;
    std::string _prefix;
};

} // namespace

// Checks the settings and builds the storage without contacting S3, so a wrong key or bucket name
// shows only at the first put or get.
StorageChoice make_s3_storage(const CloudOptions& options) {
    Endpoint endpoint;
    std::string address = options.s3_endpoint;
    if (address.empty()) {
        // The region becomes part of the host name here, so only lower-case letters, digits and
        // hyphens may pass; a "/" or ":" would change where requests go. With an explicit endpoint
        // this check is skipped, as the region is then used only for signing.
        if (options.s3_region.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") !=
                std::string::npos ||
            options.s3_region.empty())
            return {nullptr, "The S3 region '" + options.s3_region + "' is not an AWS region name"};
        address = "https://s3." + options.s3_region + ".amazonaws.com";
    }
    // The key id and the region travel in the Authorization header.
    for (const std::string* value : {&options.s3_key_id, &options.s3_region, &options.s3_bucket})
        for (unsigned char c : *value)
            if (c < 0x20 || c == 0x7f)
                return {nullptr, "The S3 settings must not hold control characters"};
    if (!parse_endpoint(address, endpoint))
        return {nullptr, "The S3 endpoint must be an http or https address"};
    SigV4Key key{options.s3_key_id, options.s3_key_secret, options.s3_region, "s3"};
    std::string prefix = options.s3_prefix;
    // send puts one slash between prefix and name, so outer slashes are removed: "/img/" becomes
    // "img", and "/" becomes empty, which means no prefix.
    while (!prefix.empty() && prefix.front() == '/')
        prefix.erase(prefix.begin());
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    return {std::make_unique<S3Storage>(endpoint, key, options.s3_bucket, prefix), {}};
}
