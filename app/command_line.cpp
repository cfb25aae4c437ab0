/*
 * Turns an argument list into a CommandLineRequest. Options are declared and parsed first, then
 * the first plain word is looked up in the COMMANDS table, and last the command is checked against
 * the options and the words left over. Misuse ends the parse early with a request that carries an
 * error line and the usage text, so the caller decides what to print and which status to exit
 * with.
 */
#include "app/command_line.h"

#include "settings/settings.h"

#include <QCommandLineParser>

namespace {

struct CommandName {
    const char* word;
    CommandLineRequest::Command command;
    const char* description;
};

// Both the word lookup and the usage text read this table. A new command needs a row here and a
// case in perform_instance_command(), whose default branch would otherwise accept it and do
// nothing. The commands start, help, version and invalid have no row, so typing "kestrova start"
// gives "Unknown command: start".
constexpr CommandName COMMANDS[] = {
    {"region", CommandLineRequest::Command::region, "Capture a region (Ctrl+Alt+5)"},
    {"full", CommandLineRequest::Command::full, "Capture the whole desktop (Ctrl+Alt+6)"},
    {"upload-region", CommandLineRequest::Command::upload_region,
     "Capture a region and upload it (Ctrl+Alt+7)"},
    {"edit", CommandLineRequest::Command::edit, "Open picture files (edit FILE...) in editors"},
    {"preferences", CommandLineRequest::Command::preferences, "Open the preferences"},
    {"upload-settings", CommandLineRequest::Command::upload_settings,
     "Open the upload server settings"},
    {"quit", CommandLineRequest::Command::quit, "End the running Kestrova"},
};

QString usage(const QCommandLineParser& parser) {
    // No application object exists yet to name the program.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("kestrova"));
    text += QStringLiteral("\nCommands:\n");
    // The word column is 17 characters wide and left-aligned: "region" is followed by 11 spaces,
    // "upload-settings" by 2. A word of 17 or more characters would run into its description.
    for (const CommandName& c : COMMANDS)
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(c.word), -17)
                    .arg(QLatin1String(c.description));
    text += QStringLiteral("\nWithout a command, Kestrova starts in the system tray. --path, "
                           "--clipboard and --upload\n"
                           "go with region or full and finish without an editor.\n");
    return text;
}

// Starts from a fresh request, so that a path or flag read before the error cannot make
// is_one_shot() true for an invalid command line.
CommandLineRequest invalid(const QCommandLineParser& parser, const QString& error) {
    CommandLineRequest request;
    request.command = CommandLineRequest::Command::invalid;
    request.error = error;
    request.help_text = usage(parser);
    return request;
}

} // namespace

CommandLineRequest parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrova, a screenshot tool in the tray."));
    // Reads "-path x" like "--path x". In Qt's default mode it would be split into the short
    // options p, a, t and h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help."));
    const QCommandLineOption version_option({QStringLiteral("v"), QStringLiteral("version")},
                                            QStringLiteral("Show the version."));
    const QCommandLineOption path_option(
        QStringLiteral("path"), QStringLiteral("Write the capture to <file> (.png, .jpg, .jpeg)."),
        QStringLiteral("file"));
    const QCommandLineOption clipboard_option(QStringLiteral("clipboard"),
                                              QStringLiteral("Put the capture on the clipboard."));
    const QCommandLineOption upload_option(
        QStringLiteral("upload"),
        QStringLiteral("Upload the capture to the active server and print the link."));
    parser.addOption(help_option);
    parser.addOption(version_option);
    parser.addOption(path_option);
    parser.addOption(clipboard_option);
    parser.addOption(upload_option);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("What to do (see Commands below)."),
                                 QStringLiteral("[command]"));

    // parse() reports an unknown option or a missing value through its result, where process()
    // would end the program, which must not happen in the running instance. A bad option also wins
    // over --help, since this check comes first.
    if (!parser.parse(arguments)) return invalid(parser, parser.errorText());

    CommandLineRequest request;
    // Help and version return before the command word is examined, so "kestrova nonsense --help"
    // still shows the help. With both options given, help wins.
    if (parser.isSet(help_option)) {
        request.command = CommandLineRequest::Command::help;
        request.help_text = usage(parser);
        return request;
    }
    if (parser.isSet(version_option)) {
        request.command = CommandLineRequest::Command::version;
        return request;
    }

    // With no word at all the request keeps its default command, start. Otherwise the first word
    // is taken off, and what stays in the list are the command's own arguments.
    QStringList words = parser.positionalArguments();
    if (!words.isEmpty()) {
        const QString word = words.takeFirst();
        bool known = false;
        for (const CommandName& c : COMMANDS) {
            if (word == QLatin1String(c.word)) {
                request.command = c.command;
                known = true;
            }
        }
        if (!known) return invalid(parser, QStringLiteral("Unknown command: %1").arg(word));
    }
    const bool output =
        parser.isSet(path_option) || parser.isSet(clipboard_option) || parser.isSet(upload_option);
    const bool capture = request.command == CommandLineRequest::Command::region ||
                         request.command == CommandLineRequest::Command::full;
    // This also refuses "kestrova --clipboard", where the command is still start, and
    // "upload-region --path x.png", which is a capture but always goes through an editor.
    if (output && !capture)
        return invalid(parser,
                       QStringLiteral("--path, --clipboard and --upload go with region or full"));
    // Counts the kinds of output, not how often one is given: "--path a.png --path b.png" counts
    // as 1, and value() below returns the last one, b.png.
    if (int(parser.isSet(path_option)) + int(parser.isSet(clipboard_option)) +
            int(parser.isSet(upload_option)) >
        1)
        return invalid(parser, QStringLiteral("Give only one of --path, --clipboard and --upload"));
    request.path = parser.value(path_option);
    // An empty name, as in "--path=", would make is_one_shot() false, and the capture would
    // quietly open an editor instead of writing a file.
    if (parser.isSet(path_option) && request.path.isEmpty())
        return invalid(parser, QStringLiteral("--path needs a file name"));
    request.clipboard = parser.isSet(clipboard_option);
    request.upload = parser.isSet(upload_option);

    if (request.command == CommandLineRequest::Command::edit) {
        // A desktop's file manager starts "kestrova edit %F" also with no file at all: that is a
        // plain start.
        if (words.isEmpty()) request.command = CommandLineRequest::Command::start;
        // The names stay as typed. They are resolved later against the caller's folder, which this
        // function doesn't know.
        request.files = words;
    } else if (!words.isEmpty()) {
        return invalid(parser, QStringLiteral("Unexpected argument: %1").arg(words.first()));
    }
    return request;
}
