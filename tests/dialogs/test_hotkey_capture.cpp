// The hotkey recorder's two states, driven by real key and focus events: what it records, what it
// ignores, how every way out of a recording ends it, and that the keyboard grab lasts exactly as
// long as the recording.
#include "dialogs/hotkey_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Compared for equality with the button's text in looks_capturing, so any rewording of the prompt
// in the widget has to be made here too.
const QString PROMPT = QStringLiteral("Press a key combo...");

// One key event as the test sends it. For a modifier key, the rows include its own flag in
// `modifiers`, as in {Qt::Key_Control, ctrl}.
struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// A window with the button and a line edit that can take the focus from it.
struct Window {
    // Parent of both widgets below and therefore their owner: the raw pointers need no delete and
    // are valid only while this window lives.
    QWidget window;
    HotkeyCapture* button;
    QLineEdit* other;

    // Showing and activating are only requests to the window system. Each test therefore waits
    // with qWaitForWindowActive before it sends input, since focus checks would otherwise depend
    // on timing.
    explicit Window(const QString& hotkey) {
        auto* layout = new QHBoxLayout(&window);
        button = new HotkeyCapture(hotkey, &window);
        other = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
    }
};

// Checks state, text, style and grab together, so a recording that ended only halfway fails. Just
// the start of the style sheet is compared, which leaves later rules free to change. The grabber
// must be null, so a grab held by any other widget of the application fails too.
bool looks_idle(const HotkeyCapture& button, const QString& shown) {
    return !button.capturing() && button.text() == shown &&
           button.styleSheet().startsWith(QLatin1String("QPushButton{background:#2a2a2a;")) &&
           QWidget::keyboardGrabber() == nullptr;
}

bool looks_capturing(const HotkeyCapture& button) {
    return button.capturing() && button.text() == PROMPT &&
           button.styleSheet().startsWith(QLatin1String("QPushButton{background:#0078d4;")) &&
           QWidget::keyboardGrabber() == &button && button.hasFocus();
}

} // namespace

// The macro specialises a Qt template, so it stands outside the unnamed namespace and ahead of the
// addColumn and QFETCH calls that carry this list through QVariant.
Q_DECLARE_METATYPE(QList<KeyPress>)

class TestHotkeyCapture : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with key_presses_while_recording through the _data suffix and runs
    // that test once per row. Column names and types must match its QFETCH lines.
    void key_presses_while_recording_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QList<KeyPress>>("presses");
        QTest::addColumn<QString>("recorded"); // empty: nothing recorded
        QTest::addColumn<bool>("still_recording");

        const auto ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        // The first two presses are modifiers and leave the recording open; K arrives with both
        // flags set and completes Ctrl+Alt+K.
        QTest::newRow("Ctrl, Alt, then K") << "Ctrl+Alt+5"
                                           << QList<KeyPress>{{Qt::Key_Control, ctrl},
                                                              {Qt::Key_Alt, ctrl | alt},
                                                              {Qt::Key_K, ctrl | alt}}
                                           << "Ctrl+Alt+K" << false;
        QTest::newRow("K alone") << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_K, {}}} << "" << true;
        QTest::newRow("F5 alone") << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_F5, {}}} << ""
                                  << true;
        QTest::newRow("lone modifiers")
            << "Ctrl+Alt+5"
            << QList<KeyPress>{{Qt::Key_Shift, shift}, {Qt::Key_Meta, shift | Qt::MetaModifier}}
            << "" << true;
        // The dialog's default button must not be pressed by it either (tested there).
        QTest::newRow("Return alone")
            << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_Return, {}}} << "" << true;
        // Ctrl is held, so a missing modifier is not what keeps this recording open. Compare the
        // last row, where F9 with modifiers completes one.
        QTest::newRow("a key without a name")
            << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_F13, ctrl}} << "" << true;
        // Escape ends the recording even with modifiers held, instead of being recorded as a
        // combination. An empty `recorded` with `still_recording` false means that the old hotkey
        // must come back.
        QTest::newRow("Shift+Escape cancels")
            << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_Escape, shift}} << "" << false;
        QTest::newRow("Ctrl+Alt+Escape cancels")
            << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_Escape, ctrl | alt}} << "" << false;
        // Recording the value already set still counts as a result: hotkey_changed is expected
        // once, although the text stays the same.
        QTest::newRow("the same combination again")
            << "Ctrl+Alt+5" << QList<KeyPress>{{Qt::Key_5, ctrl | alt}} << "Ctrl+Alt+5" << false;
        // A has no modifier and is ignored, Ctrl+Shift+F9 ends the recording, and Alt+B then
        // reaches an idle button. A single change signal proves that the last press did nothing.
        QTest::newRow("first complete combination ends it")
            << "" << QList<KeyPress>{{Qt::Key_A, {}}, {Qt::Key_F9, ctrl | shift}, {Qt::Key_B, alt}}
            << "Ctrl+Shift+F9" << false;
    }

    void key_presses_while_recording() {
        QFETCH(QString, before);
        QFETCH(QList<KeyPress>, presses);
        QFETCH(QString, recorded);
        QFETCH(bool, still_recording);

        Window w(before);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Both spies are attached before the click, so the signal that announces the start of the
        // recording is counted too.
        QSignalSpy changed(w.button, &HotkeyCapture::hotkey_changed);
        QSignalSpy capturing(w.button, &HotkeyCapture::capturing_changed);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QVERIFY(looks_capturing(*w.button));
        QCOMPARE(capturing.count(), 1);
        QCOMPARE(capturing[0][0].toBool(), true);

        // After the recording ends, a press goes to the idle button and records nothing more.
        for (const KeyPress& press : presses)
            QTest::keyClick(w.button, press.key, press.modifiers);

        if (still_recording) {
            QVERIFY(looks_capturing(*w.button));
            QCOMPARE(changed.count(), 0);
            QCOMPARE(w.button->hotkey(), before);
            QCOMPARE(capturing.count(), 1);
            return;
        }
        // A cancelled row falls back to `before`. If that is empty as well, the button is expected
        // to show "(none)" while hotkey() stays empty.
        const QString now = recorded.isEmpty() ? before : recorded;
        QVERIFY(looks_idle(*w.button, now.isEmpty() ? QStringLiteral("(none)") : now));
        QCOMPARE(w.button->hotkey(), now);
        QCOMPARE(changed.count(), recorded.isEmpty() ? 0 : 1);
        // Guarded because a cancelled row leaves the spy empty, and there is no first signal to
        // index.
        if (!recorded.isEmpty()) QCOMPARE(changed[0][0].toString(), recorded);
        QCOMPARE(capturing.count(), 2);
        QCOMPARE(capturing[1][0].toBool(), false);
    }

    void the_property_is_written_silently() {
        // Braces are needed here: with parentheses, Window w(QString()) would declare a function.
        Window w{QString()};
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(looks_idle(*w.button, QStringLiteral("(none)")));
        QSignalSpy changed(w.button, &HotkeyCapture::hotkey_changed);
        // setProperty returns true only for a property declared on the class, so this also catches
        // a misspelt name, which would otherwise just create a dynamic property.
        QVERIFY(w.button->setProperty("hotkey", QStringLiteral("Ctrl+Alt+7")));
        QVERIFY(looks_idle(*w.button, QStringLiteral("Ctrl+Alt+7")));
        QCOMPARE(w.button->property("hotkey").toString(), QStringLiteral("Ctrl+Alt+7"));

        // A recording in progress goes on, still showing its prompt.
        QTest::mouseClick(w.button, Qt::LeftButton);
        w.button->setProperty("hotkey", QStringLiteral("Alt+F4"));
        QVERIFY(looks_capturing(*w.button));
        // Cancelling shows the value written during the recording, Alt+F4, and not the Ctrl+Alt+7
        // that was set when it began.
        QTest::keyClick(w.button, Qt::Key_Escape);
        QVERIFY(looks_idle(*w.button, QStringLiteral("Alt+F4")));
        QCOMPARE(changed.count(), 0);
    }

    void losing_the_focus_cancels() {
        Window w(QStringLiteral("Ctrl+Alt+6"));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QSignalSpy changed(w.button, &HotkeyCapture::hotkey_changed);
        QSignalSpy capturing(w.button, &HotkeyCapture::capturing_changed);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QVERIFY(looks_capturing(*w.button));
        // A second click starts over: still recording, grab and focus taken again.
        QTest::mouseClick(w.button, Qt::LeftButton);
        QVERIFY(looks_capturing(*w.button));
        // The second click must not announce another start, so the count is still the one from the
        // first click.
        QCOMPARE(capturing.count(), 1);

        w.other->setFocus(Qt::MouseFocusReason);
        QVERIFY(looks_idle(*w.button, QStringLiteral("Ctrl+Alt+6")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(capturing.count(), 2);
    }

    void the_keyboard_starts_a_recording_like_a_click() {
        Window w(QStringLiteral("Ctrl+Alt+6"));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.button->setFocus();
        // keyClick sends a press and a release; Qt buttons click on the release of Space, so the
        // recording starts after the press has passed.
        QTest::keyClick(w.button, Qt::Key_Space);
        QVERIFY(looks_capturing(*w.button));
        // Meta appears as "Win" in the recorded text, after Ctrl and Alt.
        QTest::keyClick(w.button, Qt::Key_Home,
                        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QVERIFY(looks_idle(*w.button, QStringLiteral("Ctrl+Alt+Win+Home")));
    }

    // A button destroyed in the middle of a recording leaves no grab behind.
    void destroying_a_recording_button_releases_the_keyboard() {
        Window w(QStringLiteral("Ctrl+Alt+6"));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTest::mouseClick(w.button, Qt::LeftButton);
        // Confirms that the grab exists first; without this, the null check after the delete could
        // pass without proving anything.
        QCOMPARE(QWidget::keyboardGrabber(), w.button);
        // A destroyed child removes itself from its parent, so the window does not delete the
        // button a second time.
        delete w.button;
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
    }

    void a_row_tags_its_changes_with_its_action() {
        HotkeyRow row(QStringLiteral("fullscreen"), QStringLiteral("Full Screen:"),
                      QStringLiteral("Ctrl+Alt+6"));
        row.show();
        row.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&row));
        QSignalSpy changed(&row, &HotkeyRow::hotkey_changed);
        // Input goes to the inner button, while the spy listens on the row: the row has to pass
        // the change on with its action name as the first argument.
        QTest::mouseClick(row.capture(), Qt::LeftButton);
        QTest::keyClick(row.capture(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("fullscreen"));
        QCOMPARE(changed[0][1].toString(), QStringLiteral("Ctrl+Shift+F"));
        QCOMPARE(row.hotkey(), QStringLiteral("Ctrl+Shift+F"));
        QCOMPARE(row.property("hotkey").toString(), QStringLiteral("Ctrl+Shift+F"));
        // Writing the button's property, as Reset to Defaults does, tags nothing.
        row.capture()->setProperty("hotkey", QStringLiteral("Ctrl+Alt+6"));
        QCOMPARE(row.hotkey(), QStringLiteral("Ctrl+Alt+6"));
        QCOMPARE(changed.count(), 1);
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHotkeyCapture)
#include "test_hotkey_capture.moc"
