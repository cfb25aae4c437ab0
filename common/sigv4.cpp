/*
 * Signs a request with AWS Signature Version 4. The headers are normalised and sorted, then joined
 * with the method, path, query and payload hash into a canonical request. Its hash goes into a
 * string to sign, which is signed with a key derived from the secret, date, region and service.
 * The encoding and query helpers prepare the path and query beforehand, because signing takes both
 * as they stand. The intermediate texts are returned along with the finished Authorization value.
 */
#include "common/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

std::string to_hex(const unsigned char* data, size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex += DIGITS[data[i] >> 4];
        hex += DIGITS[data[i] & 0x0f];
    }
    return hex;
}

// Returns the 32 raw bytes rather than hex, because each result serves as the key of the next step
// in sigv4_sign.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<char*>(out), size);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Header values are trimmed and runs of blanks inside them collapse to one.
std::string canonical_value(const std::string& value) {
    std::string out;
    bool blank = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here and written before the next visible character.
            // Leading blanks are dropped because out is still empty, and trailing ones because no
            // character follows: "  a \t b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return to_hex(digest, sizeof digest);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several %XX groups. With keep_slash
// "shots/a b.png" gives "shots/a%20b.png", without it "shots%2Fa%20b.png". Text that is already
// encoded must not be passed again, as its "%" would turn into "%25".
std::string sigv4_uri_encode(std::string_view text, bool keep_slash) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            (keep_slash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += DIGITS[c >> 4];
            out += DIGITS[c & 0x0f];
        }
    }
    return out;
}

// Encoding comes before sorting because the signature's order is that of the encoded names.
// Parameters with equal names are ordered by value, and an empty value still gets its "=", as in
// "uploads=".
std::string sigv4_canonical_query(std::vector<std::pair<std::string, std::string>> params) {
    for (auto& [name, value] : params) {
        name = sigv4_uri_encode(name, false);
        value = sigv4_uri_encode(value, false);
    }
    std::sort(params.begin(), params.end());
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) query += '&';
        query += name + "=" + value;
    }
    return query;
}

std::string sigv4_amz_date_now() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // Rounding down to whole days splits the time into a calendar date and the time since
    // midnight. system_clock counts in UTC, so no time zone conversion is needed.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

SigV4Signature sigv4_sign(const SigV4Request& request, const SigV4Key& key,
                          const std::string& amz_date) {
    // Names are lowercased before the sort, since the order must be that of the lowercase names.
    // The request has to be sent with the same headers and values, or the server computes another
    // signature.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headers)
        headers.emplace_back(lower(name), canonical_value(value));
    std::sort(headers.begin(), headers.end());

    SigV4Signature sig;
    std::string canonical_headers;
    for (const auto& [name, value] : headers) {
        canonical_headers += name + ":" + value + "\n";
        if (!sig.signed_headers.empty()) sig.signed_headers += ';';
        sig.signed_headers += name;
    }
    // Each header line already ends in a newline, so the extra "\n" after canonical_headers
    // produces the empty line the format requires before the list of signed names.
    sig.canonical_request = request.method + "\n" + request.canonical_uri + "\n" +
                            request.canonical_query + "\n" + canonical_headers + "\n" +
                            sig.signed_headers + "\n" + request.payload_hash;

    // The first eight characters are the YYYYMMDD part. The scope and the signing key must use the
    // same day as the full timestamp, so it is cut from amz_date and not read from the clock
    // again.
    const std::string date = amz_date.substr(0, 8);
    const std::string scope = date + "/" + key.region + "/" + key.service + "/aws4_request";
    sig.string_to_sign =
        "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + sha256_hex(sig.canonical_request);

    // Each HMAC result keys the next one, so the order date, region, service, "aws4_request" is
    // fixed. The derived key is valid only for that day, region and service.
    std::string signing_key = hmac_sha256("AWS4" + key.secret_access_key, date);
    signing_key = hmac_sha256(signing_key, key.region);
    signing_key = hmac_sha256(signing_key, key.service);
    signing_key = hmac_sha256(signing_key, "aws4_request");
    const std::string raw = hmac_sha256(signing_key, sig.string_to_sign);
    sig.signature = to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    sig.authorization = "AWS4-HMAC-SHA256 Credential=" + key.access_key_id + "/" + scope +
                        ", SignedHeaders=" + sig.signed_headers + ", Signature=" + sig.signature;
    return sig;
}
