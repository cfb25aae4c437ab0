// Hotkey strings: the parser's leniency and limits, naming of key presses, and that every string
// the recorder can produce parses back to the same modifiers and key.
#include "dialogs/hotkey_dialog.h"

#include <QKeyEvent>
#include <QTest>

using Combo = std::pair<int, int>;
// QTest keeps data cells in QVariants, so the pair has to be a known metatype before it can be a
// column. The alias also hides the comma of std::pair<int, int>, which the macro would take for a
// second argument.
Q_DECLARE_METATYPE(Combo)

namespace {

// Calls the naming function directly, without a widget or an event loop, so the key and modifiers
// arrive exactly as the row gives them.
QString press(int key, Qt::KeyboardModifiers mods) {
    const QKeyEvent event(QEvent::KeyPress, key, mods);
    return key_event_to_hotkey_string(&event);
}

// Translates Qt's modifiers into the bits the parser returns as the first half of a Combo. Ctrl
// and Shift, for example, give 2 | 4 = 6. The keypad modifier has no bit here and is dropped.
int flags_of(Qt::KeyboardModifiers mods) {
    int flags = 0;
    if (mods & Qt::ControlModifier) flags |= MOD_CTRL;
    if (mods & Qt::AltModifier) flags |= MOD_ALT;
    if (mods & Qt::ShiftModifier) flags |= MOD_SHIFT;
    if (mods & Qt::MetaModifier) flags |= MOD_WIN;
    return flags;
}

} // namespace

class TestHotkeyStrings : public QObject {
    Q_OBJECT
private slots:
    // Combo{0, 0} is the parser's refusal. The rows separate two kinds of bad part: an unknown
    // word voids the whole string, while an F number out of range is skipped and leaves an earlier
    // key standing.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Combo>("expected");
        // Ctrl is 2 and Alt is 1, which makes 3; the digit 5 has the code 48 + 5 = 53.
        QTest::newRow("default") << "Ctrl+Alt+5" << Combo{3, 53};
        QTest::newRow("blanks and case") << " ctrl + ALT + f5 " << Combo{3, 116};
        QTest::newRow("print screen") << "Shift+PrintScreen" << Combo{4, 44};
        QTest::newRow("win synonyms") << "Win+Meta+Super+A" << Combo{8, 65};
        QTest::newRow("control synonym") << "CONTROL+shift+z" << Combo{6, 90};
        // The flags are combined as bits, not added: a sum would make Alt twice 2, which is Ctrl.
        QTest::newRow("repeated modifier") << "Alt+Alt+0" << Combo{1, 48};
        QTest::newRow("bare key") << "A" << Combo{0, 65};
        QTest::newRow("small letter") << "ctrl+q" << Combo{2, 81};
        QTest::newRow("lone F is a letter") << "Alt+F" << Combo{1, 70};
        QTest::newRow("F1") << "Win+F1" << Combo{8, 112};
        QTest::newRow("F12") << "Ctrl+F12" << Combo{2, 123};
        QTest::newRow("leading zero") << "Ctrl+F05" << Combo{2, 116};
        // Without a key the modifiers are dropped as well: the result is {0, 0}, not {3, 0}.
        QTest::newRow("modifiers only") << "Ctrl+Alt" << Combo{0, 0};
        QTest::newRow("empty") << "" << Combo{0, 0};
        QTest::newRow("blank") << "   " << Combo{0, 0};
        QTest::newRow("F13 alone") << "Ctrl+F13" << Combo{0, 0};
        QTest::newRow("F0 alone") << "Ctrl+F0" << Combo{0, 0};
        QTest::newRow("F13 skipped") << "Ctrl+A+F13" << Combo{2, 65};
        // The number has twenty digits and does not fit in 64 bits, so a failed conversion must
        // end in the same skip as F13.
        QTest::newRow("huge F number skipped") << "Ctrl+A+F99999999999999999999" << Combo{2, 65};
        QTest::newRow("last key wins") << "Ctrl+A+B" << Combo{2, 66};
        QTest::newRow("last key wins over F") << "Ctrl+F2+Home" << Combo{2, 36};
        QTest::newRow("unknown word") << "Ctrl+Foo" << Combo{0, 0};
        QTest::newRow("unknown word after key") << "Ctrl+A+Foo" << Combo{0, 0};
        // The plus sign is the separator, so it cannot be named as a key, and an empty part voids
        // the string even when a good key follows, as in the next row.
        QTest::newRow("plus key") << "Ctrl++" << Combo{0, 0};
        QTest::newRow("empty part") << "Ctrl++A" << Combo{0, 0};
        QTest::newRow("minus") << "Ctrl+Alt+-" << Combo{3, 189};
        // QChar::isDigit accepts this Arabic-Indic digit and QChar::isLetter the accented letter
        // below; the parser must take ASCII only, or it would compute codes from characters that
        // have none.
        QTest::newRow("non-ascii digit") << QString::fromUtf8("Ctrl+\u0663") << Combo{0, 0};
        QTest::newRow("non-ascii letter") << QString::fromUtf8("Ctrl+\u00e9") << Combo{0, 0};
        QTest::newRow("F with letters") << "Ctrl+F1a" << Combo{0, 0};
        QTest::newRow("other character") << "Ctrl+%" << Combo{0, 0};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(Combo, expected);
        QCOMPARE(parse_hotkey_string(text), expected);
    }

    // Every named key: the Qt key it is recorded from gives the first name, and each accepted
    // spelling, in odd case, parses to its code.
    void named_keys_data() {
        QTest::addColumn<int>("qt_key");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("code");
        // The key is cast to int because QTest insists that the type of a cell is exactly the type
        // of its column.
        const auto row = [](const char* tag, Qt::Key qt_key, QStringList names, int code) {
            QTest::newRow(tag) << int(qt_key) << names << code;
        };
        row("space", Qt::Key_Space, {"Space", "SPACE"}, 32);
        row("tab", Qt::Key_Tab, {"Tab", "tAB"}, 9);
        row("return", Qt::Key_Return, {"Return", "enter", "ENTER"}, 13);
        row("escape", Qt::Key_Escape, {"Escape", "esc", "Esc"}, 27);
        row("delete", Qt::Key_Delete, {"Delete", "del", "DEL"}, 46);
        row("insert", Qt::Key_Insert, {"Insert", "ins", "INS"}, 45);
        row("home", Qt::Key_Home, {"Home", "HOME"}, 36);
        row("end", Qt::Key_End, {"End", "end"}, 35);
        row("pageup", Qt::Key_PageUp, {"PageUp", "pgup", "PGUP"}, 33);
        row("pagedown", Qt::Key_PageDown, {"PageDown", "pgdn", "PgDn"}, 34);
        row("up", Qt::Key_Up, {"Up", "UP"}, 38);
        row("down", Qt::Key_Down, {"Down", "down"}, 40);
        row("left", Qt::Key_Left, {"Left", "LEFT"}, 37);
        row("right", Qt::Key_Right, {"Right", "right"}, 39);
        row("pause", Qt::Key_Pause, {"Pause", "PAUSE"}, 19);
        row("printscreen", Qt::Key_Print, {"PrintScreen", "prtsc", "PRTSC"}, 44);
        // The codes of the punctuation keys do not follow their characters: minus is 45 in ASCII
        // but 189 here. They can only come from a table, so each one is checked by its own row.
        row("minus", Qt::Key_Minus, {"-"}, 189);
        row("equal", Qt::Key_Equal, {"="}, 187);
        row("bracketleft", Qt::Key_BracketLeft, {"["}, 219);
        row("bracketright", Qt::Key_BracketRight, {"]"}, 221);
        row("semicolon", Qt::Key_Semicolon, {";"}, 186);
        row("apostrophe", Qt::Key_Apostrophe, {"'"}, 222);
        row("comma", Qt::Key_Comma, {","}, 188);
        row("period", Qt::Key_Period, {"."}, 190);
        row("slash", Qt::Key_Slash, {"/"}, 191);
        row("backslash", Qt::Key_Backslash, {"\\"}, 220);
        row("grave", Qt::Key_QuoteLeft, {"`"}, 192);
    }
    void named_keys() {
        QFETCH(int, qt_key);
        QFETCH(QStringList, names);
        QFETCH(int, code);
        // The recorder's spelling is compared with its case, so the first name in a row must be
        // the exact one; the others only have to parse.
        QCOMPARE(_qt_key_to_name(qt_key), names.first());
        // The blank after the plus sign is deliberate: a name has to be trimmed before it is
        // looked up.
        for (const QString& name : names)
            QCOMPARE(parse_hotkey_string("Alt+ " + name), (Combo{MOD_ALT, code}));
    }

    void digits_letters_function_keys() {
        for (int d = 0; d <= 9; ++d)
            QCOMPARE(parse_hotkey_string(QString::number(d)), (Combo{0, 48 + d}));
        // Both cases of a letter give the code of the capital: "a" and "A" are both 65.
        for (int i = 0; i < 26; ++i) {
            QCOMPARE(parse_hotkey_string(QString(QChar('A' + i))), (Combo{0, 65 + i}));
            QCOMPARE(parse_hotkey_string(QString(QChar('a' + i))), (Combo{0, 65 + i}));
        }
        // The function keys are consecutive from F1 = 112, so f5 must give 111 + 5 = 116. The
        // small f checks the case again.
        for (int n = 1; n <= 12; ++n)
            QCOMPARE(parse_hotkey_string(QStringLiteral("Shift+f%1").arg(n)), (Combo{4, 111 + n}));
    }

    // An empty expected string means that the press is no usable hotkey: it has no modifier, or
    // its key has no name.
    void key_press_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("expected");
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  meta = Qt::MetaModifier, keypad = Qt::KeypadModifier;
        QTest::newRow("ctrl shift z") << int(Qt::Key_Z) << (ctrl | shift) << "Ctrl+Shift+Z";
        QTest::newRow("alt f4") << int(Qt::Key_F4) << alt << "Alt+F4";
        QTest::newRow("shift a") << int(Qt::Key_A) << shift << "Shift+A";
        // The modifiers come out in a fixed order, whatever order they are combined in here.
        QTest::newRow("all four, ordered")
            << int(Qt::Key_Home) << (meta | shift | alt | ctrl) << "Ctrl+Alt+Shift+Win+Home";
        QTest::newRow("ctrl alt meta home")
            << int(Qt::Key_Home) << (ctrl | alt | meta) << "Ctrl+Alt+Win+Home";
        QTest::newRow("minus") << int(Qt::Key_Minus) << (ctrl | alt) << "Ctrl+Alt+-";
        QTest::newRow("backslash") << int(Qt::Key_Backslash) << ctrl << "Ctrl+\\";
        QTest::newRow("print") << int(Qt::Key_Print) << shift << "Shift+PrintScreen";
        // The keypad modifier leaves no trace in the name. It does not count as a modifier either,
        // so the bare keypad 5 below gives nothing.
        QTest::newRow("keypad with ctrl") << int(Qt::Key_5) << (ctrl | keypad) << "Ctrl+5";
        QTest::newRow("ctrl alone") << int(Qt::Key_Control) << ctrl << "";
        QTest::newRow("alt alone") << int(Qt::Key_Alt) << alt << "";
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << shift << "";
        QTest::newRow("meta alone") << int(Qt::Key_Meta) << meta << "";
        QTest::newRow("altgr") << int(Qt::Key_AltGr) << ctrl << "";
        QTest::newRow("keypad 5 bare") << int(Qt::Key_5) << keypad << "";
        QTest::newRow("no modifier") << int(Qt::Key_A) << 0 << "";
        // Qt reports the keypad's Enter as Key_Enter, a different key from Key_Return, and only
        // the latter has a name.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << (ctrl | keypad) << "";
        QTest::newRow("F13") << int(Qt::Key_F13) << ctrl << "";
        QTest::newRow("caps lock") << int(Qt::Key_CapsLock) << ctrl << "";
        QTest::newRow("num lock") << int(Qt::Key_NumLock) << ctrl << "";
        QTest::newRow("scroll lock") << int(Qt::Key_ScrollLock) << ctrl << "";
        // With Shift held, Qt reports the symbol typed and not the digit under it, and the percent
        // sign has no name.
        QTest::newRow("shifted symbol") << int(Qt::Key_Percent) << shift << "";
    }
    void key_press() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, expected);
        QCOMPARE(press(key, Qt::KeyboardModifiers(mods)), expected);
    }

    // Every key that has a name, under every non-empty set of modifiers, makes a string that parses
    // back to exactly those modifiers and that key; and the name itself parses to a code.
    void round_trip() {
        // The names are found by trying the codes instead of listing them, so a key added to the
        // naming function shows up in the count below.
        QList<int> named;
        for (int key = 0; key < 0x01200000; ++key) {
            // Qt's key codes live in the Latin-1 block and in the 0x01000000 block.
            if (key == 0x100) key = 0x01000000;
            // When key reaches 0x100 it jumps to 0x01000000, so about two million codes are tried
            // instead of almost nineteen million.
            if (!_qt_key_to_name(key).isEmpty()) named << key;
        }
        // Ten digits, 26 letters, F1 to F12 and the 27 rows of named_keys_data make 75. A newly
        // named key needs a row there and a new number here.
        QCOMPARE(named.size(), 10 + 26 + 12 + 27);
        const Qt::KeyboardModifier all[] = {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier,
                                            Qt::MetaModifier};
        QSet<int> codes;
        for (int key : named) {
            const Combo bare = parse_hotkey_string(_qt_key_to_name(key));
            QVERIFY2(bare.second != 0, qPrintable(_qt_key_to_name(key)));
            codes << bare.second;
            // Each bit of set picks one modifier: 5 is binary 0101, so Ctrl and Shift. It starts
            // at 1 because a press without modifiers makes an empty string.
            for (int set = 1; set < 16; ++set) {
                Qt::KeyboardModifiers mods;
                for (int bit = 0; bit < 4; ++bit)
                    if (set & (1 << bit)) mods |= all[bit];
                const QString text = press(key, mods);
                QVERIFY(!text.isEmpty());
                QVERIFY2(!text.contains(u' '), qPrintable(text));
                QCOMPARE(parse_hotkey_string(text), (Combo{flags_of(mods), bare.second}));
            }
        }
        // The set drops duplicates, so it would be smaller than the list if two keys had the same
        // code.
        QCOMPARE(codes.size(), named.size()); // no two keys share a code
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
QTEST_MAIN(TestHotkeyStrings)
#include "test_hotkey_strings.moc"
