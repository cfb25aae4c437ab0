// A capture that gets no picture says so in a tray balloon and opens neither an overlay nor an
// editor. Run under Xvfb with a tray host, with the portal forced while no portal answers.
#include "app/controller.h"
#include "tray_balloon.h"
#include "capture/region_selector.h"
#include "editor/editor.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

class TestCaptureFailure : public QObject {
    Q_OBJECT
private slots:
    void each_capture_reports_the_failure_and_opens_nothing() {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        Kestrova controller(qApp);
        const std::function<void()> captures[] = {
            [&] { controller.capture_region(); },
            [&] { controller.capture_fullscreen(); },
            [&] { controller.capture_upload_region(); },
        };
        for (const auto& capture : captures) {
            QTRY_VERIFY_WITH_TIMEOUT(balloon_texts().isEmpty(), 15000);
            capture();
            QTRY_VERIFY_WITH_TIMEOUT(!balloon_texts().isEmpty(), 10000);
            bool named = false;
            for (const QString& text : balloon_texts())
                named = named || text.startsWith(QStringLiteral("Could not capture the screen: "));
            QVERIFY2(named, qPrintable(balloon_texts().join(u'|')));
            QTest::qWait(300);
            QVERIFY(!controller.selector());
            QVERIFY(controller.editors.isEmpty());
            QVERIFY(!controller.auto_upload_pending());
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QBalloonTip")) widget->hide();
        }
        controller.cleanup();
    }
};

QTEST_MAIN(TestCaptureFailure)
#include "test_capture_failure.moc"
