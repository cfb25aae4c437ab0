// The fatal-fault handler: a child process that dies of an access violation or of abort() leaves a
// stack trace on its standard error stream (here a file, as the log is for a windowed start), and
// still dies.
#include "app/fault_handler_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/win32/win32_check.h"

namespace {

constexpr DWORD SURVIVED = 7;
constexpr DWORD FILTER_SWALLOWED = 8;

LPTOP_LEVEL_EXCEPTION_FILTER g_program_filter = nullptr;

// Wine would start its debugger once the program's filter passes the fault on; the child ends
// itself instead, with the fault's code as Windows would, after the program's filter has run.
LONG WINAPI end_after_program_filter(EXCEPTION_POINTERS* info) {
    const LONG answer = g_program_filter(info);
    TerminateProcess(GetCurrentProcess(), answer == EXCEPTION_CONTINUE_SEARCH
                                              ? info->ExceptionRecord->ExceptionCode
                                              : FILTER_SWALLOWED);
    return EXCEPTION_EXECUTE_HANDLER;
}

int child(const char* mode) {
    // No crash dialog or debugger: the parent only wants the trace and the exit.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    install_win32_fault_handler();
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "access") == 0) {
        g_program_filter = SetUnhandledExceptionFilter(end_after_program_filter);
        volatile int* wild = nullptr;
        *wild = 1;
    }
    return int(SURVIVED);
}

struct ChildResult {
    DWORD exit_code = 0xffffffffu;
    std::string stderr_text;
};

// Runs this program again with its standard error stream in a file.
ChildResult run_child(const char* self, const char* mode) {
    ChildResult result;
    char path[MAX_PATH], dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "kft", 0, path);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return result;
    char cmd[MAX_PATH + 64];
    std::snprintf(cmd, sizeof cmd, "\"%s\" %s", self, mode);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = file;
    si.hStdError = file;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, cmd, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &result.exit_code);
        else
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(file);
    if (FILE* in = std::fopen(path, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            result.stderr_text.append(buffer, n);
        std::fclose(in);
    }
    DeleteFileA(path);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) return child(argv[1]);

    struct Case {
        const char* mode;
        const char* first_line;
        DWORD exit_code; // 0: any failure code
    };
    const Case cases[] = {
        {"abort", "Fatal fault: SIGABRT (abort)", 0},
        {"access", "Fatal fault: exception 0xc0000005", 0xc0000005u},
    };
    for (const Case& c : cases) {
        const ChildResult child = run_child(argv[0], c.mode);
        const std::string name = c.mode;
        check(child.exit_code != SURVIVED && child.exit_code != 0 && child.exit_code != 0xffffffffu,
              name + ": the process still dies (exit " + std::to_string(child.exit_code) + ")");
        check(child.stderr_text.find(c.first_line) != std::string::npos,
              name + ": the fault is named on the standard error stream");
        check(child.stderr_text.find("Stack trace of the failing thread") != std::string::npos &&
                  child.stderr_text.find("  #0 ") != std::string::npos,
              name + ": a stack trace follows");
        if (failures) std::printf("child's standard error:\n%s\n", child.stderr_text.c_str());
    }
    std::printf("%s\n", failures ? "FAILED" : "OK");
    return test_status();
}
