// Cost of one settings load and one save, as every consumer pays it on each use (nothing is
// cached), with and without protected secrets. Runs in a temporary APPDATA; the master key is
// the key file's unless a Secret Service is reachable and KESTROVA_SECRET_BACKEND is unset.
//   bench_settings [iterations]
#include "settings/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median_us(int iterations, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

SettingsRecord record_with(int servers, bool secrets) {
    SettingsRecord settings = load_settings();
    for (int i = 0; i < servers; ++i) {
        SettingsRecord server = {{"id", "srv" + std::to_string(i)},
                                 {"name", "Server " + std::to_string(i)},
                                 {"type", "sftp"},
                                 {"host", "files.example.net"},
                                 {"port", 22},
                                 {"username", "user"},
                                 {"password", secrets ? "pass-" + std::to_string(i) : ""}};
        settings["upload_servers"].push_back(server);
    }
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("KESTROVA_SECRET_BACKEND", "keyfile");
    load_settings();

    std::printf("%-8s %-8s %12s %12s\n", "servers", "secrets", "load us", "save us");
    for (int servers : {0, 10, 50}) {
        for (bool secrets : {false, true}) {
            if (servers == 0 && secrets) continue;
            const SettingsRecord settings = record_with(servers, secrets);
            save_settings(settings);
            const double load = median_us(iterations, [] { (void)load_settings(); });
            const double save = median_us(iterations, [&] { save_settings(settings); });
            std::printf("%-8d %-8s %12.1f %12.1f\n", servers, secrets ? "yes" : "no", load, save);
        }
    }
    return 0;
}
