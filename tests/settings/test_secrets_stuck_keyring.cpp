// A Secret Service that owns its bus name but never answers must not hold the settings store:
// the call gives up, the key file takes over, and no secret is lost or written in clear.
#include "secrets_cases.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

QString tmp_dir() {
    return qEnvironmentVariable("KESTROVA_TEST_TMP");
}

bool name_has_owner(const QString& bus, const char* name) {
    QProcess query;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    query.setProcessEnvironment(env);
    query.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              QStringLiteral("string:%1").arg(name)});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(2000);
        return false;
    }
    return query.readAllStandardOutput().contains("boolean true");
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill(); // SIGKILL also ends a stopped process
    process.waitForFinished(5000);
}

} // namespace

class TestSecretsStuckKeyring : public QObject {
    Q_OBJECT
    QProcess _bus;
    QProcess _keyring;

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "starts its own bus");
        qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
        clear_settings_folder();

        const QString address = "unix:path=" + tmp_dir() + "/stuck-bus";
        _bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address});
        QVERIFY(_bus.waitForStarted(5000));
        // The daemon connects to the bus once, at its start: the bus must answer before it comes.
        bool bus_up = false;
        for (QDeadlineTimer deadline(30000); !bus_up && !deadline.hasExpired();) {
            bus_up = name_has_owner(address, "org.freedesktop.DBus");
            if (!bus_up) QTest::qWait(50);
        }
        QVERIFY2(bus_up, "the private session bus answers");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        _keyring.setProcessEnvironment(env);
        _keyring.start("gnome-keyring-daemon", {"--foreground", "--components=secrets"});
        QVERIFY(_keyring.waitForStarted(5000));
        // A fresh daemon on a loaded machine can take several seconds to claim its name.
        bool owned = false;
        for (QDeadlineTimer deadline(30000); !owned && !deadline.hasExpired();) {
            owned = name_has_owner(address, "org.freedesktop.secrets");
            if (!owned) QTest::qWait(50);
        }
        QVERIFY2(owned, "the keyring daemon took its name on the bus");
        QCOMPARE(::kill(pid_t(_keyring.processId()), SIGSTOP), 0);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void cleanupTestCase() {
        stop(_keyring);
        stop(_bus);
    }

    void unanswered_keyring_falls_back_to_key_file() {
        MessageLog log;
        QElapsedTimer timer;
        timer.start();
        save_servers_with_secrets("aes-256-gcm");
        QVERIFY2(timer.elapsed() < 60000, "the keyring call gave up");
        QVERIFY(QFile::exists(app_data_dir() + "/master.key"));
        QCOMPARE(log.count_containing("Secret Service keyring could not"), 1);
        QCOMPARE(log.count_containing("master.key"), 1);
        verify_no_secret_in(log.all());

        // Later loads do not wait again.
        timer.restart();
        verify_secrets_loaded(load_settings());
        QVERIFY(timer.elapsed() < 5000);
    }

    void bus_going_away_does_not_end_the_program() {
        stop(_keyring);
        stop(_bus);
        verify_secrets_loaded(load_settings());
        save_settings(load_settings());
        verify_secrets_loaded(load_settings());
    }
};

QTEST_GUILESS_MAIN(TestSecretsStuckKeyring)
#include "test_secrets_stuck_keyring.moc"
