#pragma once
// AWS Signature Version 4 for one request whose payload hash is already known.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SigV4Request {
    std::string method;
    std::string canonical_uri;   // already percent-encoded path, e.g. "/bucket/shots/kv_x.png"
    std::string canonical_query; // already canonical ("a=1&b=2"), "" for none
    std::vector<std::pair<std::string, std::string>> headers; // all of them are signed
    std::string payload_hash; // hex SHA-256 of the body, as sent in x-amz-content-sha256
};

struct SigV4Key {
    std::string access_key_id;
    std::string secret_access_key;
    std::string region;
    std::string service;
};

struct SigV4Signature {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signed_headers;
    std::string signature;
    std::string authorization; // the value of the Authorization header
};

// `amz_date` is the request time as "YYYYMMDDTHHMMSSZ" (the x-amz-date value).
SigV4Signature sigv4_sign(const SigV4Request& request, const SigV4Key& key,
                          const std::string& amz_date);

std::string sha256_hex(std::string_view data);
// RFC 3986 encoding as AWS wants it: unreserved characters stay, everything else is %XX;
// "/" stays when `keep_slash` (object key paths).
std::string sigv4_uri_encode(std::string_view text, bool keep_slash);
// "k1=v1&k2=v2" with names and values encoded and sorted by name.
std::string sigv4_canonical_query(std::vector<std::pair<std::string, std::string>> params);
// Now, in UTC, as "YYYYMMDDTHHMMSSZ".
std::string sigv4_amz_date_now();
