#pragma once
// The HTTP face of the service: routes, checks and answers.
//   POST /files/upload   one multipart field "file" holding a PNG or JPEG; X-Upload-Key
//   GET|HEAD /files/NAME the stored bytes
//   GET /healthz         "ok" for load balancers

#include "cloud/storage.h"

#include <cstdint>
#include <string>

namespace httplib {
class Server;
}

struct ServiceConfig {
    std::string upload_key;
    std::string public_url; // origin, no trailing "/"
    std::uint64_t max_upload_bytes = 64ull << 20;
};

// Installs the routes, the error answers and the access log on `server`. `storage` must
// outlive the server.
void install_service(httplib::Server& server, Storage& storage, const ServiceConfig& config);
