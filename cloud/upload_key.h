#pragma once
// The one upload key that every Kestrova installation of a deployment sends as X-Upload-Key.

#include <string>
#include <string_view>

struct UploadKeyFile {
    std::string key;
    bool created = false; // made just now, on first start
    std::string error;    // set when there is no usable key
};

// Reads the key from `path`, or, when the file does not exist, creates it (mode 0600, parent
// folders 0700) with a fresh 43-character key of 32 random bytes.
UploadKeyFile load_or_create_upload_key(const std::string& path);

bool valid_upload_key_text(std::string_view key);

// Compares in time that depends on neither the contents nor the length of `given`.
bool upload_key_matches(std::string_view expected, std::string_view given);
