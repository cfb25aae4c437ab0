#pragma once
// The command line: what a `kestrova` invocation asks for, parsed without side effects so that
// the running instance reads forwarded arguments with the same function.
//
//   kestrova                                  start in the tray (or greet the running instance)
//   kestrova region | full | upload-region    the three captures of the hotkeys
//   kestrova full|region --path FILE          write the picture to FILE, no editor
//   kestrova full|region --clipboard          put the picture on the clipboard, no editor
//   kestrova full|region --upload             upload it to the active server, print the link
//   kestrova edit FILE...                     open pictures in editors
//   kestrova preferences | upload-settings | quit

#include <QString>
#include <QStringList>

struct CommandLineRequest {
    enum class Command {
        start,
        region,
        full,
        upload_region,
        edit,
        preferences,
        upload_settings,
        quit,
        help,
        version,
        invalid
    };
    Command command = Command::start;
    QString path; // --path
    bool clipboard = false;
    bool upload = false;
    QStringList files; // edit
    QString error;     // for invalid: what is wrong, one line
    QString help_text; // the usage, for help and invalid

    // A capture that the process performs itself and finishes with, without a tray icon.
    bool is_one_shot() const { return !path.isEmpty() || clipboard || upload; }
};

// `arguments` includes the program name first, as QCoreApplication::arguments() has it.
CommandLineRequest parse_command_line(const QStringList& arguments);

// The exit statuses of the command line.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1; // a capture, upload or write that did not succeed
inline constexpr int EXIT_USAGE = 2;  // a wrong command, option or input file
