/*
 * Recognises images by their first bytes, and makes and checks the names they are stored under. A
 * name is "kv_", 12 random characters, a dot and the extension, 19 characters in all;
 * make_stored_name and is_stored_name must agree on that form.
 */
#include "cloud/stored_names.h"

#include "common/random_text.h"

#include <array>

namespace {

// Changing this makes files already stored unreachable, since is_stored_name refuses the old
// length.
constexpr size_t RANDOM_LENGTH = 12;

// sniff_image picks entries by position, so keep PNG first and JPEG second.
const std::array<ImageKind, 2> KINDS = {{{"png", "image/png"}, {"jpg", "image/jpeg"}}};

bool starts_with(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

} // namespace

std::optional<ImageKind> sniff_image(std::string_view bytes) {
    // PNG: the eight-byte signature followed by the IHDR chunk header.
    if (starts_with(bytes, std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)))
        return KINDS[0];
    // JPEG: start of image followed by another marker.
    if (bytes.size() >= 4 && starts_with(bytes, "\xff\xd8\xff")) return KINDS[1];
    return std::nullopt;
}

std::optional<ImageKind> kind_of_name(std::string_view name) {
    for (const ImageKind& kind : KINDS) {
        const std::string suffix = std::string(".") + kind.extension;
        // A bare ".png" has no kind: something must precede the suffix.
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return kind;
    }
    return std::nullopt;
}

std::string make_stored_name(const ImageKind& kind) {
    return "kv_" + random_chars(URL_SAFE_ALPHABET, RANDOM_LENGTH) + "." + kind.extension;
}

bool is_stored_name(std::string_view name) {
    // The length test comes first because substr throws when its start lies past the end.
    if (name.size() < 3 + RANDOM_LENGTH + 1 || name.substr(0, 3) != "kv_") return false;
    for (char c : name.substr(3, RANDOM_LENGTH))
        if (URL_SAFE_ALPHABET.find(c) == std::string_view::npos) return false;
    // Compared whole, so a name with anything after the extension is refused.
    const std::string_view rest = name.substr(3 + RANDOM_LENGTH);
    for (const ImageKind& kind : KINDS)
        if (rest == std::string(".") + kind.extension) return true;
    return false;
}
