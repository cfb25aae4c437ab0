// The console control handler: what it answers for each event, and that real Ctrl+C and
// Ctrl+Break events sent through a console leave the process running.
#include "app/console_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tests/win32/win32_check.h"

namespace {

constexpr DWORD SURVIVED = 7;
constexpr DWORD CANNOT_SEND = 3;

// The child: optionally installs the handler, sends itself the event through its own console and
// reports with its exit code whether it lived through it.
int child(bool guarded, DWORD event) {
    if (guarded && !install_console_handler()) return 2;
    if (!GenerateConsoleCtrlEvent(event, 0)) return 3;
    Sleep(500); // the handlers run on a thread of their own; the default one ends the process
    return int(SURVIVED);
}

// Runs this program again in a console of its own and returns the child's exit code.
DWORD run_child(const char* self, const char* mode, DWORD event) {
    char cmd[MAX_PATH + 64];
    std::snprintf(cmd, sizeof cmd, "\"%s\" %s %lu", self, mode, event);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                        &si, &pi))
        return 0xffffffffu;
    DWORD code = 0xfffffffeu;
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3)
        return child(std::strcmp(argv[1], "guarded") == 0,
                     DWORD(std::strtoul(argv[2], nullptr, 10)));

    struct Case {
        DWORD event;
        BOOL handled;
        const char* name;
    };
    const Case cases[] = {
        {CTRL_C_EVENT, TRUE, "Ctrl+C"},
        {CTRL_BREAK_EVENT, TRUE, "Ctrl+Break"},
        {CTRL_CLOSE_EVENT, FALSE, "console closed"},
        {CTRL_LOGOFF_EVENT, FALSE, "log-off"},
        {CTRL_SHUTDOWN_EVENT, FALSE, "shutdown"},
        {3, FALSE, "an unassigned event"},
        {0xffffffffu, FALSE, "a garbage event"},
    };
    for (const Case& c : cases)
        check(console_ctrl_handler(c.event) == c.handled,
              std::string(c.name) + (c.handled ? " is swallowed" : " gets the default handling"));

    check(install_console_handler(), "the handler installs");

    // Real events through a real console: with the handler the child lives on; without it the
    // same event ends the child, which shows the event truly arrives.
    for (DWORD event : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT)}) {
        const std::string name = event == CTRL_C_EVENT ? "Ctrl+C" : "Ctrl+Break";
        const DWORD bare = run_child(argv[0], "bare", event);
        if (bare == CANNOT_SEND) {
            // Wine sends Ctrl+C through a console but not Ctrl+Break.
            std::printf("SKIP: this system cannot send a real %s\n", name.c_str());
            continue;
        }
        check(bare != SURVIVED && bare < 0xfffffffeu, "without the handler a real " + name +
                                                          " ends the process (child exit " +
                                                          std::to_string(bare) + ")");
        const DWORD guarded = run_child(argv[0], "guarded", event);
        check(guarded == SURVIVED, "with the handler a real " + name +
                                       " is swallowed (child exit " + std::to_string(guarded) +
                                       ")");
    }

    std::printf("%s\n", failures ? "FAILED" : "OK");
    return test_status();
}
