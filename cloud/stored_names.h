#pragma once
// The names the service gives stored files, and the image kinds it accepts.

#include <optional>
#include <string>
#include <string_view>

struct ImageKind {
    const char* extension;    // "png" or "jpg"
    const char* content_type; // "image/png" or "image/jpeg"
};

// Recognised by the first bytes only; a client's file name or content type counts for nothing.
std::optional<ImageKind> sniff_image(std::string_view bytes);
// The kind a stored name's extension stands for.
std::optional<ImageKind> kind_of_name(std::string_view name);

// "kv_" + 12 URL-safe random characters + "." + extension.
std::string make_stored_name(const ImageKind& kind);
// True only for names of exactly that form, so no request can name any other file.
bool is_stored_name(std::string_view name);
