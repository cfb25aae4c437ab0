#include "app/main.h"

#include "app/application.h"
#include "app/display.h"
#include "app/process_hooks.h"
#include "base/log.h"
#include "settings/settings.h"

#include <QDir>
#include <QVariant>

#include <cstdio>

QString prepare_log_folder() {
    const QString folder = app_data_dir();
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

QString prepare_process() {
    const QString log_folder = prepare_log_folder();
    if (log_folder.isEmpty()) {
        std::fprintf(stderr, "Kestrova: cannot create the log folder %s\n",
                     qUtf8Printable(app_data_dir()));
        return {};
    }
    const QString log_path = QDir(log_folder).filePath(QStringLiteral("kestrova.log"));
    redirect_missing_std_streams(log_path);
    install_fatal_fault_handler();
    ignore_interrupt_signal();
    install_log_handler(log_path);
    return log_path;
}

int kestrova_main(int argc, char** argv) {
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

    try {
        KestrovaApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        app.setApplicationName(QStringLiteral("Kestrova"));
        app.setWindowIcon(get_app_icon());
        app.setStyleSheet(TOOLTIP_STYLE);

        Kestrova controller(&app);
        controller.report_missing_tray();
        app.setProperty("_kestrova_controller", QVariant::fromValue<QObject*>(&controller));
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &Kestrova::cleanup);
        return app.exec();
    } catch (...) {
        report_unhandled_exception(describe_current_exception());
        return 1;
    }
}
