// The upload server dialog reached as a person reaches it, under a real X server with a tray
// host: the tray menu's "Upload Settings..." clicked with the real pointer, and Ctrl+U typed in
// an editor that has no server to upload to.
#include "app/controller.h"
#include "dialogs/modal_watch.h"
#include "dialogs/upload_config_dialog.h"
#include "editor/editor.h"
#include "editor/editor_test_support.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

namespace {

using namespace editor_test;

bool xdotool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool click_at(QPoint global, int button) {
    return xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                    "click", QString::number(button)});
}

// What the test saw of each dialog while it was open.
struct Seen {
    QString title;
    bool modal = false;
    bool active = false;
    bool server_loaded = true;
};

// Looks once the window had time to take the focus, then closes it.
ModalWatch::Answer record_into(QList<Seen>& seen) {
    return [&seen](QWidget* modal) {
        QTimer::singleShot(500, modal, [&seen, modal] {
            auto* dialog = qobject_cast<UploadConfigDialog*>(modal);
            seen.append({modal->windowTitle(), modal->isModal(), modal->isActiveWindow(),
                         !dialog || dialog->_editing_id || dialog->server_list->currentRow() >= 0});
            ModalWatch::close(modal);
        });
    };
}

} // namespace

class TestUploadConfigDialogX11 : public QObject {
    Q_OBJECT
private slots:
    void tray_entry_opens_the_dialog() {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        Kestrova controller(qApp);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.tray->geometry().isEmpty(), 10000);
        QTest::qWait(300);
        QList<Seen> seen;
        ModalWatch dialogs(record_into(seen));

        QVERIFY(click_at(controller.tray->geometry().center(), 3));
        QMenu* menu = controller.tray->contextMenu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Upload Settings...")) entry = action;
        QVERIFY(entry);
        QTest::qWait(200);
        QVERIFY(click_at(menu->mapToGlobal(menu->actionGeometry(entry).center()), 1));

        QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen(), QStringList{"UploadConfigDialog"}, 10000);
        QCOMPARE(dialogs.first_parent(), nullptr);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Upload Settings"));
        QVERIFY(seen[0].modal && seen[0].active);
        QVERIFY(!seen[0].server_loaded);
        controller.cleanup();
    }

    void ctrl_u_without_a_server_opens_the_dialog_over_the_editor() {
        write_settings([](SettingsRecord& s) { s["active_server_id"] = "no-such-server"; });
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        QPointer<EditorWindow> editor = new EditorWindow(QPixmap::fromImage(picture));
        editor->show();
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QList<Seen> seen;
        ModalWatch dialogs(record_into(seen));

        QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+u"}));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen(), QStringList{"UploadConfigDialog"}, 10000);
        QCOMPARE(dialogs.first_parent(), editor.data());
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(seen[0].modal && seen[0].active);
        // No upload starts once the dialog is closed.
        QTest::qWait(300);
        QVERIFY(editor->_toasts.isEmpty());
        QVERIFY(visible_toasts().isEmpty());
        editor->close();
    }
};

QTEST_MAIN(TestUploadConfigDialogX11)
#include "test_upload_config_dialog_x11.moc"
