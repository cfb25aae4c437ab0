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

UploadResult upload(const ServerRecord& record, const QByteArray& image, const std::string& ext = "png");
