#pragma once
// The program's three loggers and the one message handler that writes them to "kestrova.log".

#include <QLoggingCategory>
#include <QString>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lc_kestrova) // "kestrova": start-up, controller, hotkeys
Q_DECLARE_LOGGING_CATEGORY(lc_editor)   // "kestrova.editor"
Q_DECLARE_LOGGING_CATEGORY(lc_canvas)   // "kestrova.canvas"

// Formats one log line: "%Y-%m-%d %H:%M:%S LEVEL logger: message". Empty for levels below warning.
QString format_log_line(QtMsgType type, const char* category, const QString& message);

// Sends every message of level warning and above to `log_path`, appended; drops the rest.
void install_log_handler(const QString& log_path);

// The description of an error caught at a user action, for the lines after the message.
QString describe_exception(const std::exception& error);
QString describe_current_exception();
