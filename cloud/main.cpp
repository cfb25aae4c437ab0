// kestrova-cloud: the self-hostable upload service for Kestrova's built-in entry.
#include "cloud/options.h"
#include "cloud/run.h"

#include <cstdio>

int main(int argc, char** argv) {
    const ParsedOptions parsed =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), process_environment());
    // Help comes before the errors, so --help works and exits 0 even beside a wrong option.
    if (parsed.options.help) {
        std::fputs(options_help().c_str(), stdout);
        return 0;
    }
    if (!parsed.errors.empty()) {
        for (const std::string& error : parsed.errors)
            std::fprintf(stderr, "kestrova-cloud: %s\n", error.c_str());
        std::fputs("Try kestrova-cloud --help\n", stderr);
        // Status 2 means a wrong command line or environment; run_service uses 1 for failures at
        // start or while serving.
        return 2;
    }
    return run_service(parsed.options);
}
