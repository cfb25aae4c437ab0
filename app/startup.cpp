/*
 * Takes the program from its command line to a running event loop. Help, version and usage errors
 * are answered first; then prepare_process sets up the streams, the fault handler and the log, and
 * the display is checked before the application object exists. A process that is not one-shot
 * offers its arguments to a running instance and prints the reply. If none answers, it waits for
 * the lock, asks again and then becomes the instance itself. Exceptions caught around the
 * application object are logged and give exit status 1.
 */
#include "app/main.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/display.h"
#include "app/instance.h"
#include "app/process_hooks.h"
#include "base/log.h"
#include "onboarding/tutorial.h"
#include "settings/settings.h"

#include <QDir>
#include <QLockFile>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <optional>

QString prepare_log_folder() {
    const QString folder = app_data_dir();
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

QString prepare_process() {
    const QString log_folder = prepare_log_folder();
    if (log_folder.isEmpty()) {
        // The log handler is not installed yet, so the reason goes straight to stderr. The folder
        // is asked for again because log_folder is empty on failure.
        std::fprintf(stderr, "Kestrova: cannot create the log folder %s\n",
                     qUtf8Printable(app_data_dir()));
        return {};
    }
    const QString log_path = QDir(log_folder).filePath(QStringLiteral("kestrova.log"));
    // The streams come first, so that a stack trace from the fault handler installed next has
    // somewhere to go in a windowed start.
    redirect_missing_std_streams(log_path);
    install_fatal_fault_handler();
    ignore_interrupt_signal();
    install_log_handler(log_path);
    return log_path;
}

namespace {

void print_reply(const InstanceReply& reply) {
    if (!reply.out.isEmpty()) std::fputs(qUtf8Printable(reply.out), stdout);
    if (!reply.err.isEmpty()) std::fputs(qUtf8Printable(reply.err), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
}

// Help, version and usage errors need neither a display nor the log.
std::optional<int> answer_without_session(const CommandLineRequest& request) {
    switch (request.command) {
    case CommandLineRequest::Command::help:
        std::fputs(qUtf8Printable(request.help_text), stdout);
        return EXIT_OK;
    case CommandLineRequest::Command::version:
        std::printf("Kestrova %s\n", APP_VERSION);
        return EXIT_OK;
    case CommandLineRequest::Command::invalid:
        std::fprintf(stderr, "kestrova: %s\n\n%s", qUtf8Printable(request.error),
                     qUtf8Printable(request.help_text));
        return EXIT_USAGE;
    default:
        return std::nullopt;
    }
}

} // namespace

int kestrova_main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineRequest request = parse_command_line(arguments);
    if (const std::optional<int> status = answer_without_session(request)) return *status;
    if (prepare_process().isEmpty()) return 1;

    // Without a display Qt would abort with a stack trace; the user needs the reason instead.
    const QString no_display = missing_display_reason();
    if (!no_display.isEmpty()) {
        qCCritical(lc_kestrova).noquote() << no_display;
        tell_console(no_display);
        return 1;
    }

    // Loading the store once here creates the settings folder and settles the defaults.
    load_settings();
    install_console_control_handler();

    const QString cwd = QDir::currentPath();
    // The role is settled before anything is shown: a second process never shows a tray icon.
    std::optional<QLockFile> lock;
    if (!request.is_one_shot()) {
        if (const auto reply = forward_to_instance(arguments, cwd)) {
            print_reply(*reply);
            return reply->exit_code;
        }
        // Two processes started together could both find no instance; the lock lets one of them
        // set up its server while the other waits.
        lock.emplace(instance_socket_path() + QStringLiteral(".lock"));
        // A lock older than 10 s counts as stale, but the wait ends after 5 s. Failing to get it
        // only logs a warning, and start-up goes on.
        lock->setStaleLockTime(10000);
        if (!lock->tryLock(5000))
            qCWarning(lc_kestrova).noquote() << "Instance lock" << lock->fileName() << "is held";
        // Another process may have become the instance while this one waited for the lock.
        if (const auto reply = forward_to_instance(arguments, cwd)) {
            print_reply(*reply);
            return reply->exit_code;
        }
    }

    try {
        KestrovaApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        app.setApplicationName(QStringLiteral("Kestrova"));
        app.setWindowIcon(get_app_icon());
        app.setStyleSheet(TOOLTIP_STYLE);
        if (request.is_one_shot()) return run_one_shot(request);

        Kestrova* controller_ptr = nullptr;
        InstanceServer instance([&controller_ptr](const QStringList& args, const QString& dir) {
            // The lambda holds a reference to the pointer, which stays null until the controller
            // is built below; commands served before that get this reply.
            if (!controller_ptr)
                return InstanceReply{EXIT_FAILED, {}, QStringLiteral("kestrova: still starting\n")};
            return perform_instance_command(*controller_ptr, args, dir, true);
        });
        QString error;
        if (!instance.listen(&error))
            qCWarning(lc_kestrova).noquote()
                << "Other invocations cannot reach this instance:" << error;
        // Released only after listen, so that a process waiting in tryLock reaches this server
        // with its second forward_to_instance.
        if (lock) lock->unlock();

        Kestrova controller(&app);
        controller_ptr = &controller;
        controller.report_missing_tray();
        app.setProperty("_kestrova_controller", QVariant::fromValue<QObject*>(&controller));
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &Kestrova::cleanup);
        // The command this process was started with, once the event loop runs.
        QTimer::singleShot(0, &controller, [&controller, arguments, cwd] {
            // The process's own command takes the same path as forwarded ones; only the last
            // argument differs, false here and true there.
            print_reply(perform_instance_command(controller, arguments, cwd, false));
        });
        if (should_show_tutorial())
            QTimer::singleShot(TUTORIAL_STARTUP_DELAY_MS, &app, [] { show_tutorial(); });
        return app.exec();
    } catch (...) {
        report_unhandled_exception(describe_current_exception());
        return 1;
    }
}
