#pragma once
// RandR monitors on the test's Xvfb, set before the application starts so that Qt sees them as
// its screens.

#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The layout the first argument names (`fallback` without one), taken off the arguments so that
// Qt Test sees only its own; its monitors are set up. Null, with the reason said, when the layout
// is unknown or cannot be set up.
template <typename Layout>
const Layout* take_monitor_layout(int& argc, char**& argv, const std::vector<Layout>& layouts,
                                  const char* fallback) {
    const bool named = argc > 1 && argv[1][0] != '-';
    const std::string wanted = named ? argv[1] : fallback;
    const Layout* chosen = nullptr;
    for (const Layout& layout : layouts)
        if (wanted == layout.name) chosen = &layout;
    if (!chosen) {
        std::fprintf(stderr, "unknown layout %s\n", wanted.c_str());
        return nullptr;
    }
    if (named) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    for (const auto& m : chosen->monitors)
        if (!set_xrandr_monitor(m.name, m.rect, &m == &chosen->monitors.front())) return nullptr;
    return chosen;
}
