// Round trips through the per-user Data Protection API, and the blobs it must refuse.
#include "../../settings/dpapi_win32.h"

#include <cstdio>
#include <string>

#include "tests/win32/win32_check.h"

// Sends each sample string through dpapi_protect and dpapi_unprotect under one fixed entropy, then
// offers the same blob with another entropy and with a changed last byte, both of which must give
// no value. Inputs that were never blobs and a repeated protection of one value follow the loop.
int main() {
    const std::string entropy = "Kestrova settings secret";
    // The explicit length 10 keeps the bytes behind the embedded NUL; built from the bare literal,
    // the string would end after "nul".
    const std::string cases[] = {
        "hunter2",
        std::string("nul\0inside", 10),
        std::string("\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xb7", 11),
        std::string(4096, 'x'),
        "",
    };
    for (const std::string& plain : cases) {
        const std::optional<std::string> blob = dpapi_protect(plain, entropy);
        check(blob.has_value(), "protect succeeds");
        if (!blob) continue;
        // find() reports an empty string at position 0 of any blob, so the empty case would fail
        // here.
        if (!plain.empty())
            check(blob->find(plain) == std::string::npos, "blob does not hold the plain text");
        const std::optional<std::string> back = dpapi_unprotect(*blob, entropy);
        check(back && *back == plain, "unprotect gives the plain text back");
        check(!dpapi_unprotect(*blob, "other entropy"), "another entropy is refused");
        std::string damaged = *blob;
        // The last bytes are the blob's signature over everything before them.
        damaged.back() = char(damaged.back() ^ 0x5a);
        check(!dpapi_unprotect(damaged, entropy), "a damaged blob is refused");
    }
    check(!dpapi_unprotect("not a blob", entropy), "garbage is refused");
    check(!dpapi_unprotect("", entropy), "an empty blob is refused");

    const std::optional<std::string> a = dpapi_protect("same", entropy);
    const std::optional<std::string> b = dpapi_protect("same", entropy);
    // Both results are tested before they are dereferenced.
    check(a && b && *a != *b, "two protections of one value differ");

    std::printf("%d failed\n", failures);
    return test_status();
}
