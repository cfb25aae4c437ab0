#pragma once
// The checker the Win32 layer's test programs share: each check prints PASS or FAIL with what it
// checked, and the program's exit status tells whether any failed.

#include <cstdio>
#include <string>

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

inline int test_status() {
    return failures ? 1 : 0;
}
