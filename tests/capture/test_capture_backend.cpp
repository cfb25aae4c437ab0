// The choice between the direct grab and the desktop portal, and the test for a picture that an
// X server without a real screen hands out.
#include "capture/capture_backend.h"

#include <QImage>
#include <QPixmap>

#include <QTest>
#include <optional>

// Checks which backend choose_capture_backend picks for a described environment, and how the
// direct and the portal backend report their outcome. The chooser runs over a table, so no such
// session has to exist; the other tests make a backend with make_capture_backend and read the
// CaptureOutcome that request() hands to a callback. is_uniformly_black is tested on small images
// first and then used to judge the direct grab. The macro below lets the enum travel through the
// QVariant columns of QTest's data table.
Q_DECLARE_METATYPE(CaptureBackendKind)

class TestCaptureBackend : public QObject {
    Q_OBJECT
private slots:
    void chooser_data() {
        QTest::addColumn<bool>("x_connection");
        QTest::addColumn<bool>("wayland_session");
        QTest::addColumn<bool>("portal_available");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<CaptureBackendKind>("expected");
        const auto direct = CaptureBackendKind::direct;
        const auto portal = CaptureBackendKind::portal;
        // The columns are X connection, Wayland session, portal available, forced name and
        // expected kind. A portal alone does not win: it takes a Wayland session as well, and
        // without a portal the direct grab remains the answer.
        QTest::newRow("X11 session") << true << false << false << QString() << direct;
        QTest::newRow("X11 session with a portal") << true << false << true << QString() << direct;
        QTest::newRow("Wayland, native") << false << true << true << QString() << portal;
        QTest::newRow("Xwayland with a portal") << true << true << true << QString() << portal;
        QTest::newRow("Xwayland without a portal") << true << true << false << QString() << direct;
        QTest::newRow("Wayland without a portal") << false << true << false << QString() << direct;
        // A forced name overrides detection both ways: the portal is chosen though none is
        // available, and direct though a Wayland session has one.
        QTest::newRow("forced portal on X11") << true << false << false << "portal" << portal;
        QTest::newRow("forced direct on Wayland") << false << true << true << "direct" << direct;
        QTest::newRow("no display at all (Windows)")
            << false << false << false << QString() << direct;
    }
    void chooser() {
        QFETCH(bool, x_connection);
        QFETCH(bool, wayland_session);
        QFETCH(bool, portal_available);
        QFETCH(QString, forced);
        QFETCH(CaptureBackendKind, expected);
        CaptureEnvironment environment;
        environment.x_connection = x_connection;
        environment.wayland_session = wayland_session;
        environment.portal_available = portal_available;
        environment.forced = forced;
        QCOMPARE(choose_capture_backend(environment), expected);
    }

    void uniformly_black() {
        QImage black(64, 32, QImage::Format_RGB32);
        black.fill(Qt::black);
        QVERIFY(is_uniformly_black(black));
        // A null image has no pixel that differs from black, so it counts as black too.
        QVERIFY(is_uniformly_black(QImage()));
        // One dark pixel anywhere is a picture, in any format.
        QImage one = black;
        // The smallest step away from black, in the very last pixel: a check that samples or stops
        // early would miss it.
        one.setPixel(63, 31, qRgb(0, 0, 1));
        QVERIFY(!is_uniformly_black(one));
        QVERIFY(!is_uniformly_black(one.convertToFormat(QImage::Format_RGB888)));
        QImage transparent(8, 8, QImage::Format_ARGB32);
        // These pixels have alpha 0, so black must be judged by the colour channels and not by
        // comparing whole 32-bit values.
        transparent.fill(Qt::transparent);
        QVERIFY(is_uniformly_black(transparent));
    }

    void a_black_grab_in_a_wayland_session_is_a_failure() {
        // The bare X server's root is black: a real picture on X11, no picture under Xwayland.
        for (const bool wayland : {false, true}) {
            CaptureEnvironment environment;
            environment.x_connection = true;
            environment.wayland_session = wayland;
            auto backend = make_capture_backend(CaptureBackendKind::direct, environment);
            std::optional<CaptureOutcome> outcome;
            // The direct backend has to call back before request() returns, since the outcome is
            // read without running the event loop.
            backend->request([&](const CaptureOutcome& o) { outcome = o; });
            QVERIFY(outcome);
            if (!wayland) {
                QCOMPARE(outcome->kind, CaptureOutcome::Kind::picture);
                QVERIFY(is_uniformly_black(outcome->picture.toImage()));
            } else {
                QCOMPARE(outcome->kind, CaptureOutcome::Kind::failed);
                QVERIFY(outcome->picture.isNull());
                QVERIFY(outcome->error.contains(QStringLiteral("Wayland")));
            }
        }
    }

    void a_portal_that_is_not_there_fails_at_once() {
        // The test's X session has no bus with a portal on it.
        auto backend = make_capture_backend(CaptureBackendKind::portal, CaptureEnvironment());
        QCOMPARE(backend->name(), QStringLiteral("portal"));
        std::optional<CaptureOutcome> outcome;
        backend->request([&](const CaptureOutcome& o) { outcome = o; });
        // Here the answer may come through the event loop, so the test waits; 10 seconds is only
        // the upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(outcome->kind, CaptureOutcome::Kind::failed);
        QVERIFY(!outcome->error.isEmpty());
    }
};

QTEST_MAIN(TestCaptureBackend)
#include "test_capture_backend.moc"
