// The preferences' two upload switches against a real upload to the project's HTTP fixture on
// 127.0.0.1: "auto_copy_url" off leaves the clipboard alone, "show_notifications" off shows neither
// the uploading nor the success toast, and a failure shows its error toast whatever they say.
#include "editor/editor.h"
#include "editor/editor_test_support.h"
#include "settings/settings.h"
#include "upload/fixture_servers.h"
#include "upload/notification.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace editor_test;

// Every toast on screen as "title | message".
QStringList shown_toasts() {
    QStringList shown;
    // Toasts with fewer than three labels are left out of the list, so to the tests such a toast
    // counts as not shown.
    for (const ToastNotification* toast : visible_toasts()) {
        const QList<QLabel*> labels = toast->findChildren<QLabel*>();
        // The icon comes first, then the title and the message.
        if (labels.size() > 2) shown << labels[1]->text() + " | " + labels[2]->text();
    }
    return shown;
}

} // namespace

// Each data row writes its own settings, opens an editor and uploads once. The fixture server is
// shared by the rows and lives from initTestCase() to cleanupTestCase().
class UploadSwitchesTest : public QObject {
    Q_OBJECT
    FixtureServer server;

private slots:
    // A failed check here makes Qt Test skip the rows, so a server that did not start is reported
    // once, with its own error text.
    void initTestCase() {
        QVERIFY2(server.start("http", "http_server.py", {"--delay", "0.3"}),
                 qPrintable(server.error()));
    }

    // Qt Test runs this after every row, including one that a failed check ended early. Toasts or
    // editors left open would otherwise be counted by shown_toasts() in the next row.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        // Deletions posted with deleteLater() normally wait for the event loop; sending them here
        // by type carries them out before the next row begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() { server.stop(); }

    // QFETCH looks columns up by name and type, so a column renamed or retyped here must change in
    // the test function too.
    void the_switches_govern_clipboard_and_toasts_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("auto_copy_url");
        QTest::addColumn<bool>("show_notifications");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("link_on_clipboard");
        QTest::addColumn<QString>("while_uploading"); // the toast title shown, or empty
        QTest::addColumn<QString>("after");           // the toast's message start, or empty

        QTest::newRow("both on") << "/upload/json" << true << true << true << true << "Uploading..."
                                 << "Link copied: ";
        // With auto-copy off the message must start with "Link: " instead of "Link copied: ", so
        // the toast does not claim a copy that never happened.
        QTest::newRow("no auto-copy")
            << "/upload/json" << false << true << true << false << "Uploading..."
            << "Link: ";
        // The clipboard still receives the link here: silencing the toasts must not switch off the
        // copy.
        QTest::newRow("no notifications") << "/upload/json" << true << false << true << true << ""
                                          << "";
        QTest::newRow("both off") << "/upload/json" << false << false << true << false << ""
                                  << "";
        // Both switches are off, so no uploading toast is expected, yet the error toast must still
        // appear.
        QTest::newRow("a failure is never silent")
            << "/upload/status/500" << false << false << false << false << ""
            << "error: 500";
    }

    void the_switches_govern_clipboard_and_toasts() {
        QFETCH(QString, route);
        QFETCH(bool, auto_copy_url);
        QFETCH(bool, show_notifications);
        QFETCH(bool, succeeds);
        QFETCH(bool, link_on_clipboard);
        QFETCH(QString, while_uploading);
        QFETCH(QString, after);

        write_settings([&](SettingsRecord& settings) {
            settings["upload_servers"] = SettingsRecord::array();
            settings["upload_servers"].push_back(
                {{"id", "fixture"},
                 {"name", "Fixture"},
                 {"type", "http"},
                 {"upload_url", QStringLiteral("http://127.0.0.1:%1%2")
                                    .arg(server.port())
                                    .arg(route)
                                    .toStdString()},
                 {"response_url_key", "url"}});
            settings["active_server_id"] = "fixture";
            settings["auto_copy_url"] = auto_copy_url;
            settings["show_notifications"] = show_notifications;
        });
        // A known text makes an untouched clipboard distinguishable from one that was overwritten
        // or emptied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        auto* editor = new EditorWindow(QPixmap::fromImage(position_pattern(120, 80)));
        editor->show();
        // wait() reports signals emitted after it is called, so _upload_done has to arrive through
        // the event loop, after _upload() has returned.
        QSignalSpy done(editor, &EditorWindow::_upload_done);
        editor->_upload();
        // No event loop has run since _upload() returned, so the uploading toast has to be shown
        // inside that call to be seen here.
        const QStringList uploading = shown_toasts();
        QVERIFY(done.wait(15000));
        QCOMPARE(done[0][0].toBool(), succeeds);
        const QString url = done[0][1].toString();
        const QStringList finished = shown_toasts();

        if (while_uploading.isEmpty())
            QCOMPARE(uploading, QStringList());
        else
            QCOMPARE(uploading, QStringList{while_uploading + " | Sending screenshot to server"});
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 link_on_clipboard ? url : QStringLiteral("before"));
        if (after.isEmpty()) {
            QCOMPARE(finished, QStringList());
        } else {
            // Exactly one toast means that the uploading toast has gone by the time the result is
            // shown, not merely been joined by a second one.
            QCOMPARE(finished.size(), 1);
            if (succeeds) {
                QVERIFY2(finished[0].startsWith("Uploaded ("), qPrintable(finished[0]));
                // For "both on" the whole entry reads "Uploaded (...) | Link copied: " followed by
                // the URL that the signal delivered.
                QVERIFY2(finished[0].endsWith(" | " + after + url), qPrintable(finished[0]));
            } else {
                QVERIFY2(finished[0].startsWith("Upload Failed | "), qPrintable(finished[0]));
                QVERIFY2(finished[0].contains(after), qPrintable(finished[0]));
            }
        }
        // The window's title reports a success in every case.
        if (succeeds)
            QCOMPARE(editor->windowTitle(), QStringLiteral("↑ Uploaded! — ") + editor->_ts);
    }
};

QTEST_MAIN(UploadSwitchesTest)
#include "test_upload_switches.moc"
