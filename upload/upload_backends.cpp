/*
 * Runs the backend whose name equals the record's `type`, and turns an exception or an unknown
 * name into a result with an error text.
 */
#include "upload/upload_backends.h"

#include "upload/upload_frame.h"

const std::vector<std::pair<std::string, UploadBackend>> BACKENDS = {
    {"sftp", &upload_sftp},
    {"ftp", &upload_ftp},
    {"s3", &upload_s3},
    {"http", &upload_http},
};

UploadResult upload(const ServerRecord& record, const QByteArray& image, const std::string& ext) {
    // Kept when the record is not an object or its `type` is absent or null. A number such as 5
    // becomes "5" and ends as an unknown type.
    std::string type = "sftp";
    if (record.is_object()) {
        auto it = record.find("type");
        if (it != record.end() && !it->is_null())
            type = it->is_string() ? it->get<std::string>() : it->dump();
    }
    for (const auto& [name, backend] : BACKENDS) {
        if (name == type) {
            try {
                return backend(record, image, ext);
            } catch (...) {
                // The backends catch everything themselves; this only guards the contract.
                UploadResult failed;
                failed.error = "Unexpected error during upload";
                return failed;
            }
        }
    }
    UploadResult unknown;
    unknown.error = "Unknown backend type: " + type;
    return unknown;
}
