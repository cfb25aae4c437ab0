// The controller's part in the command line: commands forwarded to the running instance.
#include "app/commands.h"
#include "app/controller.h"

#include "base/log.h"
#include "dialogs/preferences_dialog.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int BALLOON_SHOWN_MS = 5000;

} // namespace

// exec() blocks in a nested event loop until the dialog closes, which is why a forwarded command
// reaches this through a timer.
void Kestrova::open_preferences() {
    PreferencesDialog dialog;
    dialog.exec();
}

void Kestrova::show_balloon(const QString& message) {
    if (tray)
        tray->showMessage(QStringLiteral("Kestrova"), message, QSystemTrayIcon::Information,
                          BALLOON_SHOWN_MS);
}

// Checks the request, then either schedules the action and replies at once or, for edit, does the
// work first because the reply has to name the files that failed.
InstanceReply perform_instance_command(Kestrova& controller, const QStringList& arguments,
                                       const QString& cwd, bool greet) {
    using Command = CommandLineRequest::Command;
    const CommandLineRequest request = parse_command_line(arguments);
    if (request.command == Command::invalid)
        return {EXIT_USAGE,
                {},
                QStringLiteral("kestrova: %1\n\n%2").arg(request.error, request.help_text)};
    if (request.is_one_shot())
        return {EXIT_USAGE,
                {},
                QStringLiteral(
                    "kestrova: --path, --clipboard and --upload run in their own process\n")};

    // Actions run after the reply is on its way: a dialog or an overlay must not keep the caller
    // waiting.
    QPointer<Kestrova> target(&controller);
    // The zero timer fires once control is back in the event loop. The controller is also the
    // timer's context, so the action is dropped if the controller is destroyed before then.
    auto later = [target](auto action) {
        QTimer::singleShot(0, target.data(), [target, action] {
            if (target) action(*target);
        });
    };
    switch (request.command) {
    case Command::start:
        if (greet) controller.show_balloon(QStringLiteral("Kestrova is already running"));
        return {};
    case Command::region:
        later([](Kestrova& k) { k.capture_region(); });
        return {};
    case Command::full:
        later([](Kestrova& k) { k.capture_fullscreen(); });
        return {};
    case Command::upload_region:
        later([](Kestrova& k) { k.capture_upload_region(); });
        return {};
    case Command::preferences:
        later([](Kestrova& k) { k.open_preferences(); });
        return {};
    case Command::upload_settings:
        later([](Kestrova& k) { k.open_upload_settings(); });
        return {};
    case Command::quit:
        QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
        return {};
    case Command::edit: {
        InstanceReply reply;
        // A file that can't be read does not stop the others: "edit a.png bad.png" opens one
        // editor and replies with EXIT_USAGE and one error line.
        for (const QString& file : request.files) {
            // A name that is already absolute is left as it is; "a.png" with cwd "/tmp" becomes
            // "/tmp/a.png".
            const QString path = QDir(cwd).absoluteFilePath(file);
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            if (image.isNull()) {
                reply.exit_code = EXIT_USAGE;
                reply.err += QStringLiteral("kestrova: cannot open %1: %2\n")
                                 .arg(file, reader.errorString());
                continue;
            }
            QPixmap picture = QPixmap::fromImage(image);
            picture.setDevicePixelRatio(1.0);
            controller.open_editor(picture);
        }
        return reply;
    }
    // Help and version end up here: no action, just the default reply.
    default:
        return {};
    }
}
