// The console control handler: what it answers for each event, and that a real Ctrl+C sent to
// the process's console leaves the process running.
#include "app/console_win32.h"

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok)
        ++failures;
}

volatile LONG seen_ctrl_c = 0;

// Registered after ours, so asked first: it records the event and passes it on.
BOOL WINAPI record(DWORD event) {
    if (event == CTRL_C_EVENT)
        InterlockedExchange(&seen_ctrl_c, 1);
    return FALSE;
}

}  // namespace

int main() {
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

    // A real event needs a console; a process started without one gets its own.
    if (!GetConsoleWindow())
        AllocConsole();
    SetConsoleCtrlHandler(record, TRUE);
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        for (int i = 0; i < 200 && !seen_ctrl_c; ++i)
            Sleep(10);
        check(seen_ctrl_c != 0, "a real Ctrl+C reaches the handlers");
        Sleep(100);  // the default handler would end the process by now
        check(true, "the process survives a real Ctrl+C");
    } else {
        std::printf("SKIP: no console to send a real Ctrl+C to (error %lu)\n", GetLastError());
    }

    std::printf("%s\n", failures ? "FAILED" : "OK");
    return failures ? 1 : 0;
}
