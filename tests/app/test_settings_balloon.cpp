// A settings file that could not be read is named to the user once, in a tray balloon.
#include "app/controller.h"
#include "settings/settings.h"

#include "tray_balloon.h"

#include <QDir>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTest>

class TestSettingsBalloon : public QObject {
    Q_OBJECT
private slots:
    void broken_settings_file_is_named_once() {
        qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
        QDir().mkpath(app_data_dir());
        QFile file(SETTINGS_PATH());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"upload_servers\": [{\"id\": \"a1a1a1a1\", \"name\": \"Mine\"},]}");
        file.close();
        // As at start-up: the store is loaded before the controller exists.
        load_settings();
        const QStringList copies =
            QDir(app_data_dir()).entryList({QStringLiteral("settings.json.broken-*")});
        QCOMPARE(copies.size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        Kestrova controller(qApp);
        QTRY_VERIFY_WITH_TIMEOUT(!balloon_texts().isEmpty(), 30000);
        const QString text = balloon_texts().join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QStringLiteral("Kestrova \u2014 Settings Warning")),
                 qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("Your settings file could not be read and was kept as ") +
                          copies[0] + QStringLiteral("; Kestrova started with default settings.")),
            qPrintable(text));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QBalloonTip")) widget->hide();

        // Later loads find the same file: nobody is told again.
        load_settings();
        QTest::qWait(1500);
        QVERIFY(balloon_texts().isEmpty());
        controller.cleanup();
    }
};

QTEST_MAIN(TestSettingsBalloon)
#include "test_settings_balloon.moc"
