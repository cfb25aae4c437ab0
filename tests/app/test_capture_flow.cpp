// The controller's captures under a real X server: a known picture covers the screen, xdotool
// drives the real pointer and keyboard, and the editors that open must hold exactly the pixels
// that were on the screen. Built twice: once as is, once with QT_SCALE_FACTOR=2 (logical
// overlay coordinates, physical pictures).
#include "app/controller.h"
#include "canvas/canvas.h"
#include "capture/capture.h"
#include "capture/region_selector.h"
#include "dialogs/modal_watch.h"
#include "editor/editor.h"
#include "editor/editor_test_support.h"
#include "settings/settings.h"
#include "upload/fixture_servers.h"
#include "upload/notification.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include <memory>

#ifndef KESTROVA_TEST_SCALE
#define KESTROVA_TEST_SCALE 1
#endif

namespace {

constexpr int SCALE = KESTROVA_TEST_SCALE;

using namespace editor_test;

// A frameless window over the whole primary screen showing the pattern pixel for pixel.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(QImage image) : QWidget(nullptr), _image(std::move(image)) {
        setWindowFlags(Qt::FramelessWindowHint);
        _image.setDevicePixelRatio(SCALE);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), _image);
    }

private:
    QImage _image;
};

QImage rgb32(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// One xdotool run; it is short-lived, but never outlives the call.
bool xdotool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForStarted(5000)) return false;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A drag with the real pointer, in physical screen pixels.
bool drag(QPoint from, QPoint to) {
    const QPoint mid = (from + to) / 2;
    return xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()),
                    "mousedown", "1", "mousemove", "--sync", QString::number(mid.x()),
                    QString::number(mid.y()), "mousemove", "--sync", QString::number(to.x()),
                    QString::number(to.y()), "mouseup", "1"});
}

} // namespace

class CaptureFlowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Kestrova> controller;
    std::unique_ptr<PatternWindow> cover;
    QImage pattern;

    // The overlay of the current region capture, shown and ready for the pointer.
    bool overlay_ready() {
        RegionSelector* selector = controller->selector();
        return selector && QTest::qWaitForWindowExposed(selector) &&
               QTest::qWaitForWindowActive(selector);
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), double(SCALE));
        const QSize physical = QGuiApplication::primaryScreen()->geometry().size() * SCALE;
        pattern = position_pattern(physical.width(), physical.height());
        cover = std::make_unique<PatternWindow>(pattern);
        cover->show();
        QVERIFY(QTest::qWaitForWindowExposed(cover.get()));
        controller = std::make_unique<Kestrova>(qApp);
    }

    void init() {
        write_settings([](SettingsRecord& s) {
            s["auto_copy_screenshot"] = true;
            s["active_server_id"] = "none-configured";
        });
        // Nothing of an earlier case is left on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(rgb32(capture_screen()) == pattern, 5000);
    }

    void cleanup() {
        for (EditorWindow* editor : controller->editors)
            editor->close();
        close_all_toasts();
        if (RegionSelector* selector = controller->selector()) selector->close();
        QTRY_VERIFY(controller->editors.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() {
        controller->cleanup();
        controller.reset();
        cover.reset();
    }

    void fullscreen_capture_opens_an_editor_on_the_screen() {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        controller->capture_fullscreen();
        // It waits before grabbing, so that the menu that started it is gone.
        QVERIFY(controller->editors.isEmpty());
        QTRY_COMPARE(controller->editors.size(), 1);
        EditorWindow* editor = controller->editors.first();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QCOMPARE(editor->canvas->screenshot.size(), pattern.size());
        QCOMPARE(editor->canvas->screenshot.devicePixelRatio(), 1.0);
        QVERIFY(rgb32(editor->canvas->screenshot) == pattern);
        QTRY_VERIFY(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32) ==
                    pattern);
    }

    void region_drag_opens_an_editor_on_the_cut_out_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("down right") << QPoint(200, 150) << QPoint(600, 450);
        QTest::newRow("up left") << QPoint(1000, 700) << QPoint(512, 300);
        QTest::newRow("ending in the corner") << QPoint(300, 258) << QPoint(0, 0);
    }
    void region_drag_opens_an_editor_on_the_cut_out() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        controller->capture_region();
        QVERIFY(overlay_ready());
        QVERIFY(drag(from, to));
        QTRY_COMPARE(controller->editors.size(), 1);
        QVERIFY(!controller->selector());

        // The overlay works in logical pixels and may count the pixel under the pointer on either
        // side; the editor gets the physical pixels under the selection, unscaled. Every pattern
        // pixel names its own position, so the cut-out says where it came from.
        const QRect dragged = QRect(from, to).normalized();
        EditorWindow* editor = controller->editors.first();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        const QImage cut = rgb32(editor->canvas->screenshot);
        const QRgb corner = cut.pixel(0, 0);
        const QPoint origin(qRed(corner) | ((qBlue(corner) >> 4) << 8),
                            qGreen(corner) | ((qBlue(corner) & 15) << 8));
        const int slack = 2 * SCALE;
        QVERIFY2(
            (origin - dragged.topLeft()).manhattanLength() <= 2 * slack,
            qPrintable(QStringLiteral("cut-out starts at %1,%2").arg(origin.x()).arg(origin.y())));
        QVERIFY(qAbs(cut.width() - dragged.width()) <= slack);
        QVERIFY(qAbs(cut.height() - dragged.height()) <= slack);
        QVERIFY(cut == pattern.copy(QRect(origin, cut.size())));
        // The raw capture goes to the clipboard, as an opaque image.
        QTRY_VERIFY(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32) ==
                    cut);
    }

    void auto_copy_off_leaves_the_clipboard_alone() {
        write_settings([](SettingsRecord& s) { s["auto_copy_screenshot"] = false; });
        QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
        controller->capture_region();
        QVERIFY(overlay_ready());
        QVERIFY(drag({100, 100}, {400, 300}));
        QTRY_COMPARE(controller->editors.size(), 1);
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
    }

    void escape_and_a_click_cancel() {
        controller->capture_region();
        QVERIFY(overlay_ready());
        QPointer<RegionSelector> first = controller->selector();
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!controller->selector());
        QTRY_VERIFY(!first);

        // A cancelled capture-and-upload keeps its flag until the next capture sets it afresh.
        controller->capture_upload_region();
        QVERIFY(overlay_ready());
        QVERIFY(xdotool({"mousemove", "--sync", "500", "500", "click", "1"}));
        QTRY_VERIFY(!controller->selector());
        QVERIFY(controller->auto_upload_pending());
        QVERIFY(controller->editors.isEmpty());

        controller->capture_region();
        QVERIFY(!controller->auto_upload_pending());
        QVERIFY(overlay_ready());
        QVERIFY(drag({100, 100}, {300, 300}));
        QTRY_COMPARE(controller->editors.size(), 1);
        QTest::qWait(500);
        QVERIFY(visible_toasts().isEmpty());
    }

    void a_new_region_capture_replaces_the_open_overlay() {
        controller->capture_region();
        QVERIFY(overlay_ready());
        QPointer<RegionSelector> first = controller->selector();
        controller->capture_region();
        QPointer<RegionSelector> second = controller->selector();
        QVERIFY(second && second != first);
        QTRY_VERIFY(!first);
        // The second grab shows the screen as it was, the first overlay's dimming included.
        QVERIFY(rgb32(second->full_res) != pattern);
        QVERIFY(overlay_ready());
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!controller->selector());
        QVERIFY(controller->editors.isEmpty());
    }

    void capture_and_upload_uploads_when_the_editor_opens() {
        {
            // With no server configured the upload server dialog opens over the new editor.
            ModalWatch dialogs;
            controller->capture_upload_region();
            QVERIFY(overlay_ready());
            QVERIFY(drag({100, 100}, {300, 300}));
            QTRY_COMPARE(controller->editors.size(), 1);
            QVERIFY(!controller->auto_upload_pending());
            QTRY_COMPARE(dialogs.seen(), QStringList{"UploadConfigDialog"});
            QCOMPARE(dialogs.first_parent(), controller->editors[0]);
            QVERIFY(visible_toasts().isEmpty());
        }
        cleanup();

        // With a real server the cut-out itself arrives there and its link is on the clipboard.
        FixtureServer server;
        const QString store = fixture_work_dir() + QStringLiteral("/capture-store");
        QVERIFY2(server.start("http", "http_server.py", {"--store", store}),
                 qPrintable(server.error()));
        write_settings([&](SettingsRecord& s) {
            s["upload_servers"].push_back(
                {{"id", "fixture"},
                 {"name", "Fixture"},
                 {"type", "http"},
                 {"upload_url", QStringLiteral("http://127.0.0.1:%1/upload/json")
                                    .arg(server.port())
                                    .toStdString()},
                 {"response_url_key", "url"}});
            s["active_server_id"] = "fixture";
        });
        controller->capture_upload_region();
        QVERIFY(overlay_ready());
        QVERIFY(drag({600, 400}, {900, 640}));
        QTRY_COMPARE(controller->editors.size(), 1);
        EditorWindow* editor = controller->editors.first();
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        QVERIFY(done.wait(15000));
        QVERIFY2(done[0][0].toBool(), qPrintable(done[0][2].toString()));
        const QString url = done[0][1].toString();
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QFile stored(QDir(store).filePath(QUrl(url).fileName()));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QImage uploaded;
        QVERIFY(uploaded.loadFromData(stored.readAll(), "PNG"));
        QVERIFY(uploaded.convertToFormat(QImage::Format_RGB32) ==
                rgb32(editor->canvas->screenshot));
        server.stop();
    }

    void closing_every_editor_keeps_the_controller_working() {
        controller->capture_fullscreen();
        controller->capture_fullscreen();
        QTRY_COMPARE(controller->editors.size(), 2);
        const QList<EditorWindow*> open = controller->editors;
        for (EditorWindow* editor : open)
            editor->close();
        QTRY_VERIFY(controller->editors.isEmpty());
        QVERIFY(controller->tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
        controller->capture_region();
        QVERIFY(overlay_ready());
        QVERIFY(drag({50, 50}, {250, 250}));
        QTRY_COMPARE(controller->editors.size(), 1);
    }
};

int main(int argc, char** argv) {
    if (SCALE != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(SCALE));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    CaptureFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_flow.moc"
