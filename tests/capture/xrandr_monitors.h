#pragma once
// RandR monitors on the test's Xvfb, set before the application starts so that Qt sees them as
// its screens.

#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <string>

// Declares monitor `name` (a leading '*' makes it the primary one) at `r`; the first monitor of a
// layout takes the screen's output, the others none. False, with the command said, on failure.
inline bool set_xrandr_monitor(const char* name, const QRect& r, bool first) {
    const std::string cmd = "xrandr --setmonitor '" + std::string(name) + "' " +
                            std::to_string(r.width()) + "/508x" + std::to_string(r.height()) +
                            "/286+" + std::to_string(r.x()) + "+" + std::to_string(r.y()) + " " +
                            (first ? "screen" : "none") + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return true;
    std::fprintf(stderr, "xrandr failed: %s\n", cmd.c_str());
    return false;
}
