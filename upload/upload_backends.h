#pragma once
// Uploads one image to a configured server: one blocking call that never throws.

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>

using ServerRecord = nlohmann::ordered_json;

struct UploadResult {
    bool success = false;
    std::string url;
    std::string error;
    long long elapsed_ms = 0;
};

// Picks the backend from the record's "type" (default "sftp") and blocks until the attempt ends.
// Every failure, including a bad record, comes back as a result with `success` false.
UploadResult upload(const ServerRecord& record, const QByteArray& image,
                    const std::string& ext = "png");
