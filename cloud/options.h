#pragma once
// The service's configuration: command-line options, each with an environment variable
// KESTROVA_CLOUD_<NAME> (upper case, "-" as "_") that the command line overrides.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CloudOptions {
    std::string listen_host = "127.0.0.1";
    int listen_port = 8787;
    std::string
        public_url; // origin only: scheme://host[:port], no trailing "/"; see public_url_for
    std::string data_dir;
    std::string storage = "local";
    std::string upload_key_file; // default DATA/upload.key
    std::uint64_t max_upload_bytes = 64ull << 20;
    std::string tls_cert;
    std::string tls_key;
    std::string port_file;
    int read_timeout_s = 10;
    int threads = 64;
    // S3-compatible bucket
    std::string s3_endpoint;
    std::string s3_region = "us-east-1";
    std::string s3_bucket;
    std::string s3_prefix;
    std::string s3_key_id;
    std::string s3_key_secret; // from KESTROVA_CLOUD_S3_KEY_SECRET or --s3-key-secret-file
    bool help = false;
    bool print_deployment = false;
};

struct ParsedOptions {
    CloudOptions options;
    std::vector<std::string> errors;
};

// `args` without the program name; `environment` maps variable names to values.
ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment);
std::map<std::string, std::string> process_environment();
// `public_url`, or, when it is not set, the listen address with the port really listened on.
std::string public_url_for(const CloudOptions& options, int port);
std::string options_help();
