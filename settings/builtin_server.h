#pragma once
// The installation's deployment settings for the built-in upload service.

#include <string>

struct Deployment {
    // "https://host[:port]" without a trailing slash; empty when not supplied.
    std::string origin;
    // 43 characters of the URL-safe base64 alphabet; empty when not supplied.
    std::string upload_key;
    bool complete() const { return !origin.empty() && !upload_key.empty(); }
};

// The deployment file is "deployment.json" (members "service_origin" and "upload_key"), taken
// from KESTROVA_DEPLOYMENT_FILE when that is set, else from the first of: the installed
// resources, the program's folder, "resources" beside the program, the source resources.
// KESTROVA_SERVICE_ORIGIN and KESTROVA_SERVICE_UPLOAD_KEY override its values. A value that is
// malformed counts as not supplied (one warning per process, never showing the key).
Deployment load_deployment();

bool valid_service_origin(const std::string& origin);
bool valid_upload_key(const std::string& key);
