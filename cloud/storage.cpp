/*
 * Picks the storage implementation by looking up the configured kind in a table of factories. The
 * match is exact; an unknown kind gives a null storage and an error text.
 */
#include "cloud/storage.h"

#include <utility>
#include <vector>

namespace {

using StorageFactory = StorageChoice (*)(const CloudOptions&);

// A new kind needs a row here and its factory declared in storage.h.
const std::vector<std::pair<std::string, StorageFactory>> STORAGE_KINDS = {
    {"local", make_local_storage},
    {"s3", make_s3_storage},
};

} // namespace

StorageChoice make_storage(const CloudOptions& options) {
    for (const auto& [kind, factory] : STORAGE_KINDS)
        if (kind == options.storage) return factory(options);
    return {nullptr, "Unknown storage kind: " + options.storage};
}
