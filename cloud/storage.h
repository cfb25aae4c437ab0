#pragma once
// Where the service keeps files: one small interface, one implementation per storage kind.
// Failures come back as values; their texts never carry a secret.

#include "cloud/options.h"

#include <memory>
#include <string>
#include <string_view>

struct PutResult {
    enum class Outcome { stored, name_taken, failed };
    Outcome outcome = Outcome::failed;
    std::string error;
};

struct GetResult {
    enum class Outcome { found, missing, failed };
    Outcome outcome = Outcome::failed;
    std::string bytes;
    std::string etag; // quoted, as sent in the ETag header
    std::string error;
};

class Storage {
public:
    virtual ~Storage() = default;
    // Stores `bytes` under `name` as a whole or not at all; never replaces an existing file
    // where the storage can tell (then `name_taken`).
    virtual PutResult put(const std::string& name, std::string_view bytes,
                          const std::string& content_type) = 0;
    virtual GetResult get(const std::string& name) = 0;
    // For the start-up line: the kind and the place, without secrets.
    virtual std::string describe() const = 0;
};

struct StorageChoice {
    std::unique_ptr<Storage> storage;
    std::string error;
};

// Builds the storage that `options.storage` names.
StorageChoice make_storage(const CloudOptions& options);

StorageChoice make_local_storage(const CloudOptions& options);
StorageChoice make_s3_storage(const CloudOptions& options);
