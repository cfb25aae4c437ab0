// The preferences dialog against the real settings file: what it shows for stored, missing and
// out-of-range values, what Save writes (exactly its own keys, over a record another writer changed
// meanwhile), what every other way out leaves alone, and the global hotkeys released exactly while
// a hotkey is being recorded.
#include "app/controller.h"
#include "dialogs/dialog_test_support.h"
#include "dialogs/hotkey_dialog.h"
#include "dialogs/preference_values.h"
#include "dialogs/preferences_dialog.h"
#include "editor/editor.h"
#include "onboarding/tutorial.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace dialog_test;

namespace {

// Finds buttons by object name, so the tests do not depend on captions or layout. The result is
// null for an unknown name, and the callers use it unchecked.
QPushButton* button(const QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// A widget on a hidden tab is not visible and cannot take the focus, so tests that click a row or
// the reset button call this first. Index 1 is the Hotkeys tab, as the_fixed_parts checks.
void show_hotkeys_tab(PreferencesDialog& dialog) {
    dialog.findChild<QTabWidget*>(QStringLiteral("preference_tabs"))->setCurrentIndex(1);
}

// The order is region, fullscreen, upload, the same as in the lists of defaults the tests compare
// with.
QStringList row_hotkeys(const PreferencesDialog& dialog) {
    return {dialog._hk_region->hotkey(), dialog._hk_fullscreen->hotkey(),
            dialog._hk_upload->hotkey()};
}

// Shows the dialog and waits until it has the focus, as a user would see it.
void show_active(PreferencesDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // Recording depends on the focus, which a window only has once it is active. A failed QVERIFY
    // returns from this helper only: the test is marked as failed but its remaining lines still
    // run.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

// The answer the MessageBoxWatcher gives to the "Saved" box, so that a click on Save can finish
// without a user.
void accept_box(QMessageBox* box) {
    box->accept();
}

} // namespace

// The tests share one settings file and one application object, so both are put back around each
// test. Most tests drive real widgets with mouse and key events and then compare the file with
// what was stored before.
class TestPreferencesDialog : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before each test function and each data row, so a test starts without a file
    // and sees the defaults unless it stores something itself.
    void init() { QFile::remove(SETTINGS_PATH()); }

    void cleanup() {
        // The property can hold a pointer to a controller that lived on the stack of the test just
        // finished; left in place, it would be found by the dialogs of the next test.
        qApp->setProperty("_kestrova_controller", QVariant());
        QFile::remove(SETTINGS_PATH());
    }

    // The record-to-values conversion, without widgets.
    void values_read_from_a_record_data() {
        // Records are given as JSON text so that a row can hold values of the wrong type.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QStringList>("hotkeys");
        QTest::addColumn<QList<bool>>("switches"); // copy url, notifications, copy screenshot
        QTest::addColumn<QString>("save_dir");

        const QStringList defaults{"Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Alt+7"};
        const QList<bool> on{true, true, true};
        QTest::newRow("empty record") << "{}"
                                      << "png" << 92 << defaults << on << "";
        // The fallback works entry by entry: the stored fullscreen hotkey is kept and only the two
        // missing ones are filled in.
        QTest::newRow("one hotkey stored")
            << R"({"hotkeys": {"fullscreen": "Alt+F4"}})"
            << "png" << 92 << QStringList{"Ctrl+Alt+5", "Alt+F4", "Ctrl+Alt+7"} << on << "";
        QTest::newRow("hotkeys not an object, an entry not a string")
            << R"({"hotkeys": "Ctrl+Alt+5"})"
            << "png" << 92 << defaults << on << "";
        QTest::newRow("an entry not a string")
            << R"({"hotkeys": {"region": 42, "upload_region": "Ctrl+Shift+U"}})"
            << "png" << 92 << QStringList{"Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Shift+U"} << on << "";
        // A number out of range is moved to the nearest limit, 30 to 50 and in the next row 101 to
        // 100; it does not fall back to the default 92. An unknown format does fall back, to png.
        QTest::newRow("unknown format, quality below range")
            << R"({"image_format": "gif", "jpeg_quality": 30})"
            << "png" << 50 << defaults << on << "";
        QTest::newRow("jpg, quality above range")
            << R"({"image_format": "jpg", "jpeg_quality": 101})"
            << "jpg" << 100 << defaults << on << "";
        // A value that is not a number has no nearest limit, so here the default is used.
        QTest::newRow("quality of the wrong type") << R"({"jpeg_quality": "high"})"
                                                   << "png" << 92 << defaults << on << "";
        // Only a real boolean turns a switch off: the string "no" is unusable and leaves
        // notifications at their default, on.
        QTest::newRow("switches off or unusable")
            << R"({"auto_copy_url": false, "show_notifications": "no",
                   "auto_copy_screenshot": false, "save_dir": "/srv/shots"})"
            << "png" << 92 << defaults << QList<bool>{false, true, false} << "/srv/shots";
    }

    void values_read_from_a_record() {
        QFETCH(QString, record);
        QFETCH(QString, format);
        QFETCH(int, quality);
        QFETCH(QStringList, hotkeys);
        QFETCH(QList<bool>, switches);
        QFETCH(QString, save_dir);
        const PreferenceValues values =
            read_preferences(SettingsRecord::parse(record.toStdString()));
        QCOMPARE(values.image_format, format);
        QCOMPARE(values.jpeg_quality, quality);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE((QStringList{values.hotkeys[0], values.hotkeys[1], values.hotkeys[2]}), hotkeys);
        QCOMPARE((QList<bool>{values.auto_copy_url, values.show_notifications,
                              values.auto_copy_screenshot}),
                 switches);
        QCOMPARE(values.save_dir, save_dir);
    }

    // Follows unusable values the whole way: the dialog shows the corrected ones, and Save then
    // writes what is shown, so "gif" becomes "png" and 30 becomes 50 in the file, although the
    // user changed nothing.
    void the_dialog_shows_fallbacks_and_saves_them() {
        write_settings_file({{"image_format", "gif"},
                             {"jpeg_quality", 30},
                             {"hotkeys", {{"fullscreen", "Alt+F4"}}},
                             {"save_dir", "/no/such/folder"},
                             {"auto_copy_url", false}});
        PreferencesDialog dialog;
        QCOMPARE(dialog._format_combo->currentText(), QStringLiteral("PNG (lossless)"));
        QCOMPARE(dialog._quality->value(), 50);
        QCOMPARE(row_hotkeys(dialog), (QStringList{"Ctrl+Alt+5", "Alt+F4", "Ctrl+Alt+7"}));
        QCOMPARE(dialog._hk_region->capture()->text(), QStringLiteral("Ctrl+Alt+5"));
        QCOMPARE(dialog._save_dir->text(), QStringLiteral("/no/such/folder"));
        QVERIFY(dialog._save_dir->isReadOnly());
        QVERIFY(!dialog._auto_copy_url->isChecked());
        QVERIFY(dialog._show_notifications->isChecked());
        QVERIFY(dialog._auto_copy_screenshot->isChecked());
        // isVisible() is false for a child as long as its window is hidden, so the warning can
        // only be checked after the dialog is shown.
        show_active(dialog);
        // The folder is kept as it is, with a warning under it.
        QVERIFY(dialog._save_dir_warning->isVisible());
        QCOMPARE(dialog._save_dir_warning->text(), QStringLiteral("This folder does not exist."));

        // The watcher has to exist before the click: the box opens and is answered while the click
        // is still being handled, and the count is read right after it.
        MessageBoxWatcher saved(accept_box);
        QTest::mouseClick(button(dialog, "primary"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(saved.count, 1);
        QCOMPARE(saved.title, QStringLiteral("Saved"));
        QCOMPARE(saved.text,
                 QStringLiteral("Preferences saved.\n\nHotkey changes take effect immediately."));
        QCOMPARE(saved.icon, QMessageBox::Information);

        const SettingsRecord file = settings_file();
        QVERIFY(file["image_format"] == "png");
        QVERIFY(file["jpeg_quality"] == 50);
        QVERIFY(file["save_dir"] == "/no/such/folder");
        QVERIFY(file["auto_copy_url"] == false);
        // Comparing the text of the object checks the order of the entries as well as their
        // values, and that the two hotkeys missing before are now stored.
        QCOMPARE(
            QString::fromStdString(file["hotkeys"].dump()),
            QStringLiteral(
                R"({"region":"Ctrl+Alt+5","fullscreen":"Alt+F4","upload_region":"Ctrl+Alt+7"})"));
    }

    // Save loads the file again and replaces only its own keys, in their places: what another
    // writer stored while the dialog was open survives.
    void save_writes_its_keys_over_a_fresh_record() {
        // Stores three things the dialog has no field for: an extra entry among the hotkeys, a
        // known setting and an unknown one. The last two must survive Save. The extra hotkey must
        // not, because the hotkeys object is replaced as a whole.
        SettingsRecord before = load_settings();
        before["hotkeys"]["legacy"] = "Ctrl+L";
        before["start_minimized"] = false;
        before["zz_extra"] = {{"kept", 1}};
        save_settings(before);

        // Created before the other writers run below, so what it read is out of date by the time
        // of Save. Writing that old record back would lose the tutorial flag and the server.
        PreferencesDialog dialog;
        QTemporaryDir folder;
        QString chooser_start;
        // Stands in for the folder dialog, which would otherwise wait for a user. It returns a
        // folder only if the parent is this dialog, so a wrong parent makes the path check below
        // fail.
        dialog.folder_chooser = [&](QWidget* parent, const QString& start) {
            chooser_start = start;
            return parent == &dialog ? folder.path() : QString();
        };
        show_active(dialog);
        const QString old_folder = dialog._save_dir->text();
        QTest::mouseClick(button(dialog, "browse"), Qt::LeftButton);
        QCOMPARE(chooser_start, old_folder);
        QCOMPARE(dialog._save_dir->text(), folder.path());
        QVERIFY(!dialog._save_dir_warning->isVisible());
        dialog._format_combo->setCurrentIndex(1);
        dialog._quality->setValue(77);
        dialog._show_notifications->setChecked(false);
        // Sets the hotkey by its property, without a recording. The name is matched at run time: a
        // misspelled one would only create a dynamic property and leave the row unchanged.
        dialog._hk_region->capture()->setProperty("hotkey", QStringLiteral("Ctrl+Shift+F9"));

        // Meanwhile: the tutorial finishes and a server is added.
        modify_settings([](SettingsRecord& s) { s["tutorial_completed"] = true; });
        // Loaded after the tutorial flag was stored, so that storing this record does not take the
        // flag out again.
        SettingsRecord other = load_settings();
        SettingsRecord server = {{"name", "Mine"}, {"type", "http"}, {"upload_url", "http://x"}};
        // Nothing else stores this record, so finding the server in the file below also shows that
        // add_server writes it.
        const std::string server_id = add_server(other, server);

        MessageBoxWatcher saved(accept_box);
        QTest::mouseClick(button(dialog, "primary"), Qt::LeftButton);
        QCOMPARE(saved.count, 1);

        const SettingsRecord file = settings_file();
        QStringList keys;
        for (const auto& [key, value] : file.items())
            keys << QString::fromStdString(key);
        // The order is compared too: the dialog's keys keep their places among the others instead
        // of moving to the end, and the unknown key stays last.
        QCOMPARE(keys, (QStringList{"upload_servers", "active_server_id", "hotkeys", "save_dir",
                                    "image_format", "jpeg_quality", "auto_copy_url",
                                    "auto_copy_screenshot", "show_notifications", "start_minimized",
                                    "tutorial_completed", "zz_extra"}));
        // The entry "legacy" is gone, and the two rows that were not touched are written with the
        // values they showed.
        QCOMPARE(QString::fromStdString(file["hotkeys"].dump()),
                 QStringLiteral(R"({"region":"Ctrl+Shift+F9","fullscreen":"Ctrl+Alt+6",)"
                                R"("upload_region":"Ctrl+Alt+7"})"));
        QCOMPARE(QString::fromStdString(file["save_dir"].get<std::string>()), folder.path());
        QVERIFY(file["image_format"] == "jpg");
        // Checked apart from the value because a JSON 77.0 also compares equal to 77.
        QVERIFY(file["jpeg_quality"].is_number_integer());
        QVERIFY(file["jpeg_quality"] == 77);
        QVERIFY(file["auto_copy_url"] == true);
        QVERIFY(file["show_notifications"] == false);
        QVERIFY(file["auto_copy_screenshot"] == true);
        QVERIFY(file["start_minimized"] == false);
        QVERIFY(file["tutorial_completed"] == true);
        QVERIFY(file["zz_extra"] == SettingsRecord({{"kept", 1}}));
        QCOMPARE(file["upload_servers"].size(), size_t(1));
        // The id that add_server returned ties the entry to the server added while the dialog was
        // open.
        QVERIFY(file["upload_servers"][0]["id"] == server_id);
    }

    void cancel_escape_and_close_write_nothing() {
        // These hotkeys differ from the defaults on purpose, so that Reset has something to change
        // and a wrong write would show in the file.
        SettingsRecord stored = load_settings();
        stored["hotkeys"] = {{"region", "Ctrl+Shift+1"},
                             {"fullscreen", "Ctrl+Shift+2"},
                             {"upload_region", "Ctrl+Shift+3"}};
        save_settings(stored);
        // The raw bytes are kept, not the parsed record, so a rewrite that only changes the layout
        // of the file would be noticed too.
        const QByteArray before = settings_file_bytes();

        {
            // Reset changes the rows only; Cancel then stores nothing.
            PreferencesDialog dialog;
            show_active(dialog);
            show_hotkeys_tab(dialog);
            // Reset fills the rows without emitting hotkey_changed, as the count of 0 below
            // checks; the signal stays for changes made in a row itself.
            QSignalSpy changed(dialog._hk_region, &HotkeyRow::hotkey_changed);
            QTest::mouseClick(button(dialog, "reset_hotkeys"), Qt::LeftButton);
            QCOMPARE(row_hotkeys(dialog), (QStringList{"Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Alt+7"}));
            QCOMPARE(changed.count(), 0);
            QTest::mouseClick(button(dialog, "cancel"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
        }
        QCOMPARE(settings_file_bytes(), before);

        {
            // While a row records, Escape ends the recording only and Return presses no button;
            // the next Escape closes the dialog.
            PreferencesDialog dialog;
            show_active(dialog);
            show_hotkeys_tab(dialog);
            HotkeyCapture* region = dialog._hk_region->capture();
            QTest::mouseClick(region, Qt::LeftButton);
            QVERIFY(region->capturing());
            // In a dialog, Return normally presses the default button. If the recording row let it
            // through, the dialog would save and close in the middle of a recording.
            QTest::keyClick(region, Qt::Key_Return);
            QVERIFY(region->capturing());
            QVERIFY(dialog.isVisible());
            QTest::keyClick(region, Qt::Key_Escape);
            QVERIFY(!region->capturing());
            QVERIFY(dialog.isVisible());
            // An abandoned recording leaves the earlier hotkey in place.
            QCOMPARE(region->hotkey(), QStringLiteral("Ctrl+Shift+1"));
            QTest::keyClick(region, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        {
            PreferencesDialog dialog;
            // An empty path is what a cancelled folder dialog gives; the folder shown must then
            // stay as it was.
            dialog.folder_chooser = [](QWidget*, const QString&) { return QString(); };
            show_active(dialog);
            const QString folder = dialog._save_dir->text();
            QTest::mouseClick(button(dialog, "browse"), Qt::LeftButton);
            QCOMPARE(dialog._save_dir->text(), folder);
            // An unsaved change is pending when the window is closed, so the comparison of the
            // file at the end means something.
            dialog._hk_upload->capture()->setProperty("hotkey", QStringLiteral("Alt+U"));
            QVERIFY(dialog.close());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        QCOMPARE(settings_file_bytes(), before);
    }

    // The file cannot be written: the error goes to the caller (the application's handler), and
    // the dialog stays open without a message.
    void a_failed_write_keeps_the_dialog_open() {
        // Puts a directory where the file belongs. It cannot be opened for writing, so the save
        // fails without any change to permissions.
        QVERIFY(QDir().mkpath(SETTINGS_PATH()));
        PreferencesDialog dialog;
        show_active(dialog);
        MessageBoxWatcher saved(accept_box);
        // Called directly and not through a click, because Qt does not support exceptions passing
        // through its event handling.
        QVERIFY_THROWS_EXCEPTION(SettingsError, dialog._save());
        // Gives a message box that opens late the time to appear before the count is checked.
        QTest::qWait(100);
        QCOMPARE(saved.count, 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        // The directory has to be removed here: QFile::remove in cleanup() does not delete
        // directories, and the following tests need the path free.
        QVERIFY(QDir().rmdir(SETTINGS_PATH()));
    }

    // Every way out of a recording gives the controller its hotkeys back; Save has it register
    // the stored ones.
    void recording_suspends_the_global_hotkeys() {
        Kestrova controller(qobject_cast<QApplication*>(qApp));
        // The dialogs are not handed the controller; this application property is the link between
        // them. It has to be set before the first dialog is opened.
        qApp->setProperty("_kestrova_controller", QVariant::fromValue<QObject*>(&controller));

        // The number in a failure message is the position in this list: 0 is combination, 4 is
        // dialog_destroyed.
        enum Way { combination, escape, focus_elsewhere, dialog_closed, dialog_destroyed };
        for (Way way : {combination, escape, focus_elsewhere, dialog_closed, dialog_destroyed}) {
            // Held by pointer so that one of the ways can destroy the dialog in the middle of a
            // recording; otherwise it goes at the end of the round.
            auto dialog = std::make_unique<PreferencesDialog>();
            show_active(*dialog);
            show_hotkeys_tab(*dialog);
            HotkeyCapture* capture = dialog->_hk_fullscreen->capture();
            QTest::mouseClick(capture, Qt::LeftButton);
            QVERIFY2(controller.hotkeys_suspended(), qPrintable(QString::number(way)));
            // Moving to another row keeps them suspended.
            QTest::mouseClick(dialog->_hk_upload->capture(), Qt::LeftButton);
            // The click moves the focus, which ends the first recording and starts the second. The
            // end of the first must not release the hotkeys for good while the second is running.
            QVERIFY(dialog->_hk_upload->capture()->capturing());
            QVERIFY(!capture->capturing());
            QVERIFY(controller.hotkeys_suspended());
            // From here on the upload row is the one recording, so the keys below have to go to
            // it.
            capture = dialog->_hk_upload->capture();
            switch (way) {
            case combination:
                QTest::keyClick(capture, Qt::Key_U, Qt::AltModifier);
                break;
            case escape:
                QTest::keyClick(capture, Qt::Key_Escape);
                break;
            case focus_elsewhere:
                // Only the focus is moved. A click would also run Reset and hide which of the two
                // ended the recording.
                button(*dialog, "reset_hotkeys")->setFocus(Qt::MouseFocusReason);
                break;
            case dialog_closed:
                dialog->close();
                break;
            case dialog_destroyed:
                dialog.reset();
                break;
            }
            // Checked at once, without waiting for events, so the release has to happen within the
            // action itself. After dialog_destroyed the dialog and capture are gone, so these
            // checks use only the controller and the application.
            QVERIFY2(!controller.hotkeys_suspended(), qPrintable(QString::number(way)));
            QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        }

        // Here no platform hotkeys exist, so the registration after Save reports the stored
        // combinations as failed: proof that it ran, and ran on the new values.
        PreferencesDialog dialog;
        show_active(dialog);
        dialog._hk_region->capture()->setProperty("hotkey", QStringLiteral("Ctrl+Shift+F9"));
        // Has to be announced before the click. QTest fails the test if an announced message does
        // not arrive, so this line is the check itself: the text holds the new region hotkey and
        // the two defaults.
        QTest::ignoreMessage(
            QtWarningMsg, "Could not register: Ctrl+Shift+F9 (error 120), Ctrl+Alt+6 (error 120), "
                          "Ctrl+Alt+7 (error 120)\n"
                          "Close any conflicting apps (Clipvane, etc.) and restart.");
        MessageBoxWatcher saved(accept_box);
        QTest::mouseClick(button(dialog, "primary"), Qt::LeftButton);
        QCOMPARE(saved.count, 1);
        controller.cleanup();
    }

    // The menu action runs the dialog modally, so trigger() does not return until the dialog is
    // closed. A timer, which still fires in the dialog's own event loop, looks at the dialog and
    // closes it.
    void the_editor_menu_opens_the_dialog() {
        auto* editor = new EditorWindow(QPixmap(200, 120));
        editor->show();
        QWidget* parent = nullptr;
        bool modal = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<PreferencesDialog*>(QApplication::activeModalWidget());
            // The cast gives null while no modal window is up or another one is; the next tick
            // tries again.
            if (!dialog) return;
            parent = dialog->parentWidget();
            modal = dialog->isModal();
            // Ends the dialog's event loop, so that trigger() returns and the checks below can
            // run.
            dialog->reject();
        });
        poll.start(20);
        editor->findChild<QAction*>(QStringLiteral("menu_preferences"))->trigger();
        QCOMPARE(parent, editor);
        QVERIFY(modal);
        // Neither opening the dialog nor rejecting it creates a settings file.
        QVERIFY(!QFile::exists(SETTINGS_PATH()));
        editor->close();
    }

    void the_fixed_parts() {
        PreferencesDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kestrova Preferences"));
        QCOMPARE(dialog.minimumSize(), QSize(520, 540));
        QCOMPARE(dialog.styleSheet(), QString::fromLatin1(PreferencesDialog::DARK_STYLE));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("version_label"))->text(),
                 QStringLiteral("Kestrova v1.5.0"));
        const auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("preference_tabs"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Hotkeys"));
        QCOMPARE(button(dialog, "primary")->text(), QStringLiteral("Save"));
        QCOMPARE(dialog._format_combo->count(), 2);
        QCOMPARE(dialog._format_combo->itemData(1).toString(), QStringLiteral("jpg"));
        // The same limits to which read_preferences moves a stored quality, so the spin box can
        // show whatever it returns.
        QCOMPARE(dialog._quality->minimum(), 50);
        QCOMPARE(dialog._quality->maximum(), 100);
        QCOMPARE(dialog._quality->suffix(), QStringLiteral("%"));
        // The quality can be set even while PNG, the default without a settings file, is selected.
        QVERIFY(dialog._quality->isEnabled());
        const QStringList reference =
            dialog.findChild<QLabel*>(QStringLiteral("editor_shortcuts"))->text().split(u'\n');
        QCOMPARE(reference.size(), 11);
        QCOMPARE(reference[1],
                 QStringLiteral("P = Pen    M = Highlighter    T = Text    Shift+T = Bold Text"));
        // Blank lines at 3 and 8 split the reference into three groups.
        QVERIFY(reference[3].isEmpty() && reference[8].isEmpty());
        QCOMPARE(reference[10],
                 QStringLiteral("Hold Ctrl = Filled shapes    Hold Alt = Draw from center"));

        // Replay Tutorial runs the tutorial over the dialog and leaves the dialog open; the
        // tutorial records its completion, which the dialog's later Save keeps.
        show_active(dialog);
        QSignalSpy replay(&dialog, &PreferencesDialog::replay_tutorial_requested);
        bool tutorial_seen = false;
        // Started before the click because the click does not return while the tutorial is open.
        // The search goes through the top-level widgets since the tutorial is a window of its own.
        QTimer::singleShot(300, &dialog, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* tutorial = qobject_cast<TutorialWindow*>(w); tutorial && w->isVisible()) {
                    // The tutorial has to be a child window of the dialog, so that it appears over
                    // it.
                    tutorial_seen = tutorial->parentWidget() == &dialog;
                    // Closes the tutorial so that the click can return. Leaving early with Escape
                    // counts as completed too, as the last check shows.
                    QTest::keyClick(tutorial, Qt::Key_Escape);
                }
        });
        QTest::mouseClick(button(dialog, "replay_tutorial"), Qt::LeftButton);
        QCOMPARE(replay.count(), 1);
        QVERIFY(tutorial_seen);
        QVERIFY(dialog.isVisible());
        // The fallback is false, so a missing key fails the check just as a stored false would.
        QCOMPARE(load_settings().value("tutorial_completed", false), true);
    }
};

QTEST_MAIN(TestPreferencesDialog)
#include "test_preferences_dialog.moc"
