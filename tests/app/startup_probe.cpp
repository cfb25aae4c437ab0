// Runs the process set-up of start-up, then does what its argument says, so that the test can
// watch the real handlers from outside:
//   crash      dies of a segmentation fault
//   overflow   dies of a stack overflow (runaway recursion)
//   interrupt  raises SIGINT, then prints "survived" and exits 0
//   log        logs a warning and an info line, writes a line to each standard stream, exits 0
#include "base/log.h"
#include "app/main.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// The signal a wild pointer raises; raised directly so that the sanitizers' own checks of the
// store cannot answer first.
[[gnu::noinline]] void fault_here() {
    std::raise(SIGSEGV);
}

// Each level keeps a frame that the compiler cannot fold away, until the stack runs out.
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}
} // namespace

int main(int argc, char** argv) {
    if (prepare_process().isEmpty()) return 1;
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "crash") == 0) {
        fault_here();
        return 3;
    }
    if (std::strcmp(what, "overflow") == 0) return recurse(0);
    if (std::strcmp(what, "interrupt") == 0) {
        std::raise(SIGINT);
        std::printf("survived\n");
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(what, "quiet") == 0) return 0;
    if (std::strcmp(what, "log") == 0) {
        qCWarning(lc_editor) << "probe warning";
        qCInfo(lc_kestrova) << "probe info";
        std::fprintf(stderr, "probe stderr\n");
        std::printf("probe stdout\n");
        return 0;
    }
    return 2;
}
