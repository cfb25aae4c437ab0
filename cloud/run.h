#pragma once
// Runs the service until SIGTERM or SIGINT: configuration checks, the upload key, storage,
// listening, and a shutdown that lets uploads in flight finish.

#include "cloud/options.h"

#include <string>

// The deployment file that Kestrova installations read (deployment.json).
std::string deployment_json(const std::string& public_url, const std::string& upload_key);

// The process's exit status.
int run_service(const CloudOptions& options);
