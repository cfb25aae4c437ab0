// Uploads from the editor window to a real HTTP server on 127.0.0.1 (the project's fixture,
// which can hold back its answers): toasts, the link on the clipboard, answers without a link, a
// picture that could not be rendered, and a window closed while its upload still runs.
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

void use_server(int port, const QString& route, const QString& response_key = "url",
                const QString& url_prefix = "") {
    SettingsRecord settings = load_settings();
    SettingsRecord server = {
        {"id", "fixture"},
        {"name", "Fixture"},
        {"type", "http"},
        {"upload_url", QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(route).toStdString()},
        {"response_url_key", response_key.toStdString()},
        {"url_prefix", url_prefix.toStdString()}};
    SettingsRecord kept = SettingsRecord::array();
    for (const SettingsRecord& other : settings["upload_servers"])
        if (json_string(other, "id") != "fixture") kept.push_back(other);
    kept.push_back(server);
    settings["upload_servers"] = kept;
    settings["active_server_id"] = "fixture";
    save_settings(settings);
}

QString toast_label(QWidget* toast, int index) {
    const QList<QLabel*> labels = toast->findChildren<QLabel*>();
    // The icon comes first, then the title and the message.
    return labels.size() > index ? labels[index]->text() : QString();
}

QString toast_title(QWidget* toast) {
    return toast_label(toast, 1);
}

// Starts an upload to `route` on the fixture at `port` from a new window and closes that window
// at once, before the answer can come; returns the upload's toast.
QPointer<QWidget> upload_from_a_closed_window(int port, const QString& route) {
    use_server(port, route);
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QPointer<EditorWindow> closing = new EditorWindow(picture());
    closing->show();
    closing->_upload();
    QPointer<QWidget> uploading = closing->_toasts.value(0);
    closing->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closing ? nullptr : uploading;
}

int stored_count(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("kv_*")}, QDir::Files).size());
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

    void outcomes_reach_the_user_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("response_key");
        QTest::addColumn<QString>("url_prefix");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("link_copied");
        QTest::newRow("link") << "/upload/json"
                              << "url"
                              << ""
                              << "Uploaded"
                              << "Link copied: " << true;
        QTest::newRow("stored, no url prefix: no link")
            << "/upload/plain"
            << ""
            << ""
            << "Uploaded" << QString::fromUtf8(UPLOAD_NO_LINK_MESSAGE) << false;
        QTest::newRow("answer without the key")
            << "/upload/empty"
            << "url"
            << ""
            << "Upload Failed"
            << "The server's answer holds no link (no \"url\" in the response)" << false;
        QTest::newRow("answer with a script for a link")
            << "/upload/answer?url=javascript:alert(1)"
            << "url"
            << ""
            << "Upload Failed"
            << "The server's answer holds no usable link (\"url\" is not" << false;
    }

    void outcomes_reach_the_user() {
        QFETCH(QString, route);
        QFETCH(QString, response_key);
        QFETCH(QString, url_prefix);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, link_copied);
        use_server(server.port(), route, response_key, url_prefix);
        QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
        auto* editor = new EditorWindow(picture());
        editor->show();
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        editor->_upload();
        QVERIFY(done.wait(10000));
        const QList<ToastNotification*> toasts = visible_toasts();
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(toast_title(toasts[0]).startsWith(title), qPrintable(toast_title(toasts[0])));
        QVERIFY2(toast_label(toasts[0], 2).startsWith(message),
                 qPrintable(toast_label(toasts[0], 2)));
        const QString clipboard = QGuiApplication::clipboard()->text();
        QCOMPARE(clipboard != QStringLiteral("keep"), link_copied);
        if (link_copied) QCOMPARE(clipboard, done[0][1].toString());
        // A stored file is an upload, with or without a link.
        const bool uploaded = title == QStringLiteral("Uploaded");
        QCOMPARE(editor->windowTitle().startsWith(QStringLiteral("↑ Uploaded!")), uploaded);
    }

    // A picture that could not be rendered is not sent as an empty file.
    void a_picture_that_does_not_render_is_not_uploaded() {
        use_server(server.port(), QStringLiteral("/upload/json"));
        QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
        const int before = stored_count(store());
        auto* editor = new EditorWindow(QPixmap());
        editor->show();
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        editor->_upload();
        const QList<ToastNotification*> toasts = visible_toasts();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toast_title(toasts[0]), QStringLiteral("Upload Failed"));
        QCOMPARE(toast_label(toasts[0], 2),
                 QStringLiteral("Could not render the picture for upload"));
        QTest::qWait(1500); // longer than the server's answer delay
        QCOMPARE(done.count(), 0);
        QCOMPARE(stored_count(store()), before);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    }

    // The file reaches the server although its window is gone: the link still goes to the
    // clipboard, the uploading toast goes and the success toast comes.
    void a_window_closed_mid_upload_still_delivers_its_link() {
        const QPointer<QWidget> uploading =
            upload_from_a_closed_window(slow_server.port(), QStringLiteral("/upload/json"));
        QVERIFY(uploading && uploading->isVisible());

        const QString link =
            QStringLiteral("http://127.0.0.1:%1/files/kv_").arg(slow_server.port());
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().startsWith(link), 15000);
        QTRY_VERIFY(!uploading);
        const QList<ToastNotification*> toasts = visible_toasts();
        QCOMPARE(toasts.size(), 1);
        QVERIFY(toast_title(toasts[0]).startsWith(QStringLiteral("Uploaded")));
        QVERIFY(toast_label(toasts[0], 2).startsWith(QStringLiteral("Link copied: ")));
    }

    // A failure of a closed window's upload is still reported, and leaves the clipboard alone.
    void a_window_closed_mid_upload_still_reports_its_failure() {
        const QPointer<QWidget> uploading =
            upload_from_a_closed_window(slow_server.port(), QStringLiteral("/upload/status/507"));
        QVERIFY(uploading && uploading->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!uploading, 15000);
        const QList<ToastNotification*> toasts = visible_toasts();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toast_title(toasts[0]), QStringLiteral("Upload Failed"));
        QVERIFY(toast_label(toasts[0], 2).contains(QStringLiteral("507")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    // A result already on its way when the window closes, but not yet handled: the window is
    // still there until its deletion runs, and the result reaches the user all the same.
    void a_result_arriving_between_close_and_deletion_is_delivered() {
        use_server(server.port(), QStringLiteral("/upload/json"));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        const int before = stored_count(store());
        QPointer<EditorWindow> closing = new EditorWindow(picture());
        closing->show();
        closing->_upload();
        QPointer<QWidget> uploading = closing->_toasts.value(0);
        // Without running the event loop: wait until the server holds the picture, then past its
        // answer delay, so that the worker has posted its result before the close below.
        QElapsedTimer clock;
        clock.start();
        while (stored_count(store()) == before && clock.elapsed() < 15000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(stored_count(store()) > before);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        closing->close();
        QTest::qWait(300);
        QVERIFY(!closing);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("http://127.0.0.1:%1/files/kv_").arg(server.port())));
        QTRY_VERIFY(!uploading);
        QCOMPARE(visible_toasts().size(), 1);
    }
};

QTEST_MAIN(EditorUploadTest)
#include "test_editor_upload.moc"
