// Uploads from the editor window to a real HTTP server on 127.0.0.1 (the project's fixture,
// which can hold back its answers): toasts, the link on the clipboard, and a window closed while
// its upload still runs.
#include "canvas/canvas.h"
#include "editor/editor.h"
#include "editor/editor_test_support.h"
#include "settings/settings.h"
#include "upload/fixture_servers.h"
#include "upload/notification.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

using namespace editor_test;

QPixmap picture() {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    for (int x = 0; x < 160; ++x)
        image.setPixel(x, x % 90, qRgb(255, 255, 0));
    return QPixmap::fromImage(image);
}

void use_server(int port, const QString& route) {
    SettingsRecord settings = load_settings();
    SettingsRecord server = {
        {"id", "fixture"},
        {"name", "Fixture"},
        {"type", "http"},
        {"upload_url", QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(route).toStdString()},
        {"response_url_key", "url"}};
    SettingsRecord kept = SettingsRecord::array();
    for (const SettingsRecord& other : settings["upload_servers"])
        if (json_string(other, "id") != "fixture") kept.push_back(other);
    kept.push_back(server);
    settings["upload_servers"] = kept;
    settings["active_server_id"] = "fixture";
    save_settings(settings);
}

QString toast_title(QWidget* toast) {
    const QList<QLabel*> labels = toast->findChildren<QLabel*>();
    // The icon comes first, then the title and the message.
    return labels.size() > 1 ? labels[1]->text() : QString();
}

} // namespace

class EditorUploadTest : public QObject {
    Q_OBJECT
    FixtureServer server;
    FixtureServer slow_server;
    static QString store() { return fixture_work_dir() + QStringLiteral("/editor-store"); }

private slots:
    void initTestCase() {
        QVERIFY2(server.start("http", "http_server.py", {"--delay", "0.6", "--store", store()}),
                 qPrintable(server.error()));
        QVERIFY2(slow_server.start("http_slow", "http_server.py", {"--delay", "1.5"}),
                 qPrintable(slow_server.error()));
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() {
        server.stop();
        slow_server.stop();
    }

    // Two uploads in flight: the first result takes away both uploading toasts.
    void first_result_closes_every_uploading_toast() {
        use_server(server.port(), QStringLiteral("/upload/json"));
        auto* editor = new EditorWindow(picture());
        editor->show();
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        const QString before = editor->windowTitle();
        editor->_upload();
        editor->_upload();
        QCOMPARE(editor->_toasts.size(), 2);
        const QPointer<QWidget> first = editor->_toasts[0];
        const QPointer<QWidget> second = editor->_toasts[1];
        QCOMPARE(toast_title(first), QStringLiteral("Uploading..."));
        QCOMPARE(toast_title(second), QStringLiteral("Uploading..."));
        // The window stays responsive while the workers wait for the server.
        QCOMPARE(done.count(), 0);
        QCOMPARE(editor->windowTitle(), before);

        // What the window shows right after the first result, before the second can arrive.
        struct Seen {
            bool uploading_left = false;
            QString clipboard, title;
            int toasts = 0;
            QString toast;
        };
        QList<Seen> seen;
        connect(editor, &EditorWindow::_upload_done, this, [&] {
            const QList<ToastNotification*> shown = visible_toasts();
            seen.append({(first && first->isVisible()) || (second && second->isVisible()),
                         QGuiApplication::clipboard()->text(), editor->windowTitle(),
                         int(shown.size()), shown.isEmpty() ? QString() : toast_title(shown[0])});
        });
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 15000);
        QCOMPARE(seen.size(), 2);
        QVERIFY(!seen[0].uploading_left);
        QCOMPARE(done[0][0].toBool(), true);
        const QString url = done[0][1].toString();
        QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:%1/files/kv_").arg(server.port())),
                 qPrintable(url));
        QCOMPARE(seen[0].clipboard, url);
        QCOMPARE(seen[0].title, QStringLiteral("↑ Uploaded! — ") + editor->_ts);
        QCOMPARE(seen[0].toasts, 1);
        QVERIFY(seen[0].toast.startsWith(QStringLiteral("Uploaded")));
        // The second result replaces the first one's toast and link.
        QCOMPARE(done[1][0].toBool(), true);
        QVERIFY(done[1][1].toString() != url);
        QCOMPARE(seen[1].clipboard, done[1][1].toString());
        QCOMPARE(seen[1].toasts, 1);

        // What arrived is the picture, as PNG.
        QFile stored(QDir(store()).filePath(QUrl(url).fileName()));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QImage uploaded;
        QVERIFY(uploaded.loadFromData(stored.readAll(), "PNG"));
        QCOMPARE(uploaded.convertToFormat(QImage::Format_RGB32),
                 picture().toImage().convertToFormat(QImage::Format_RGB32));
    }

    void a_failed_upload_shows_the_error_and_keeps_the_clipboard() {
        use_server(server.port(), QStringLiteral("/upload/status/500"));
        auto* editor = new EditorWindow(picture());
        editor->show();
        QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        const QString title = editor->windowTitle();
        editor->_upload();
        QVERIFY(done.wait(10000));
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(done[0][2].toString().contains(QLatin1String("500")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
        QCOMPARE(editor->windowTitle(), title);
        const QList<ToastNotification*> toasts = visible_toasts();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toast_title(toasts[0]), QStringLiteral("Upload Failed"));
    }

    // The result of a window that is gone is dropped: no clipboard change, no toast, no crash.
    void a_window_closed_mid_upload_drops_its_result() {
        use_server(slow_server.port(), QStringLiteral("/upload/json"));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QPointer<EditorWindow> closing = new EditorWindow(picture());
        closing->show();
        closing->_upload();
        QPointer<QWidget> uploading = closing->_toasts.value(0);
        closing->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closing);

        // A second window uploading to the same slow server, started later, finishes later.
        auto* witness = new EditorWindow(picture());
        QSignalSpy done(witness, &EditorWindow::_upload_done);
        QTest::qWait(100);
        witness->_upload();
        QVERIFY(done.wait(15000));
        QTest::qWait(300);
        QCOMPARE(done.count(), 1);
        // Only the witness's link and toast; the closed window's uploading toast leaves by its own
        // time limit.
        QCOMPARE(QGuiApplication::clipboard()->text(), done[0][1].toString());
        QVERIFY(uploading && uploading->isVisible());
        QCOMPARE(visible_toasts().size(), 2);
        witness->close();
    }

    // A result already on its way when the window closes, but not yet handled: the window is
    // still there until its deletion runs, and the result must be dropped all the same.
    void a_result_arriving_between_close_and_deletion_is_dropped() {
        use_server(server.port(), QStringLiteral("/upload/json"));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        const auto stored_count = [] {
            return QDir(store()).entryList({QStringLiteral("kv_*")}, QDir::Files).size();
        };
        const qsizetype before = stored_count();
        QPointer<EditorWindow> closing = new EditorWindow(picture());
        closing->show();
        closing->_upload();
        QPointer<QWidget> uploading = closing->_toasts.value(0);
        // Without running the event loop: wait until the server holds the picture, then past its
        // answer delay, so that the worker has posted its result before the close below.
        QElapsedTimer clock;
        clock.start();
        while (stored_count() == before && clock.elapsed() < 15000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(stored_count() > before);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        closing->close();
        QTest::qWait(300);
        QVERIFY(!closing);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(uploading && uploading->isVisible());
        QCOMPARE(visible_toasts().size(), 1);
    }
};

QTEST_MAIN(EditorUploadTest)
#include "test_editor_upload.moc"
