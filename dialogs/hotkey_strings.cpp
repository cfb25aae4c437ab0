// Hotkey strings: parsing into registration flags and codes, and naming recorded key presses.
#include "dialogs/hotkey_strings.h"

#include <QKeyEvent>

#include <array>

namespace {

// Keys other than digits, letters and function keys: the name produced, the Qt key it comes from,
// the extra names the parser accepts and the virtual-key code (the symbol keys as on a US layout).
struct NamedKey {
    Qt::Key qt_key;
    const char* name;
    const char* synonym; // nullptr when the produced name is the only one
    int code;
};

constexpr std::array NAMED_KEYS{
    NamedKey{Qt::Key_Space, "Space", nullptr, 32},
    NamedKey{Qt::Key_Tab, "Tab", nullptr, 9},
    NamedKey{Qt::Key_Return, "Return", "enter", 13},
    NamedKey{Qt::Key_Escape, "Escape", "esc", 27},
    NamedKey{Qt::Key_Delete, "Delete", "del", 46},
    NamedKey{Qt::Key_Insert, "Insert", "ins", 45},
    NamedKey{Qt::Key_Home, "Home", nullptr, 36},
    NamedKey{Qt::Key_End, "End", nullptr, 35},
    NamedKey{Qt::Key_PageUp, "PageUp", "pgup", 33},
    NamedKey{Qt::Key_PageDown, "PageDown", "pgdn", 34},
    NamedKey{Qt::Key_Up, "Up", nullptr, 38},
    NamedKey{Qt::Key_Down, "Down", nullptr, 40},
    NamedKey{Qt::Key_Left, "Left", nullptr, 37},
    NamedKey{Qt::Key_Right, "Right", nullptr, 39},
    NamedKey{Qt::Key_Pause, "Pause", nullptr, 19},
    NamedKey{Qt::Key_Print, "PrintScreen", "prtsc", 44},
    NamedKey{Qt::Key_Minus, "-", nullptr, 189},
    NamedKey{Qt::Key_Equal, "=", nullptr, 187},
    NamedKey{Qt::Key_BracketLeft, "[", nullptr, 219},
    NamedKey{Qt::Key_BracketRight, "]", nullptr, 221},
    NamedKey{Qt::Key_Semicolon, ";", nullptr, 186},
    NamedKey{Qt::Key_Apostrophe, "'", nullptr, 222},
    NamedKey{Qt::Key_Comma, ",", nullptr, 188},
    NamedKey{Qt::Key_Period, ".", nullptr, 190},
    NamedKey{Qt::Key_Slash, "/", nullptr, 191},
    NamedKey{Qt::Key_Backslash, "\\", nullptr, 220},
    NamedKey{Qt::Key_QuoteLeft, "`", nullptr, 192},
};

constexpr int VK_0 = 48;
constexpr int VK_A = 65;
constexpr int VK_F1 = 112;
constexpr int FUNCTION_KEYS = 12;

int modifier_flag(const QString& word) {
    if (word == u"ctrl" || word == u"control") return MOD_CTRL;
    if (word == u"alt") return MOD_ALT;
    if (word == u"shift") return MOD_SHIFT;
    if (word == u"win" || word == u"meta" || word == u"super") return MOD_WIN;
    return 0;
}

int named_key_code(const QString& word) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (word == QString::fromLatin1(key.name).toLower() ||
            (key.synonym && word == QLatin1String(key.synonym)))
            return key.code;
    }
    return 0;
}

bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool is_ascii_letter(QChar c) {
    return c >= u'a' && c <= u'z';
} // the word is lower case here

// "f" followed by digits only, as in "f5" or "f13".
bool is_function_key_word(const QString& word) {
    if (word.size() < 2 || word[0] != u'f') return false;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (!is_ascii_digit(word[i])) return false;
    return true;
}

} // namespace

std::pair<int, int> parse_hotkey_string(const QString& hotkey_str) {
    int flags = 0;
    int code = 0;
    for (const QString& raw : hotkey_str.split(u'+')) {
        const QString part = raw.trimmed().toLower();
        if (const int flag = modifier_flag(part)) {
            flags |= flag;
        } else if (part.size() == 1 && is_ascii_digit(part[0])) {
            code = VK_0 + (part[0].unicode() - u'0');
        } else if (part.size() == 1 && is_ascii_letter(part[0])) {
            code = VK_A + (part[0].unicode() - u'a');
        } else if (is_function_key_word(part)) {
            // F13 and beyond (or F0) cannot be registered; such a part is passed over rather than
            // spoiling the whole string. A number too long to convert is out of range as well.
            bool ok = false;
            const qlonglong number = part.mid(1).toLongLong(&ok);
            if (ok && number >= 1 && number <= FUNCTION_KEYS) code = VK_F1 + int(number) - 1;
        } else if (const int named = named_key_code(part)) {
            code = named;
        } else {
            return {0, 0};
        }
    }
    if (code == 0) return {0, 0};
    return {flags, code};
}

QString _qt_key_to_name(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(key));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(key));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    for (const NamedKey& named : NAMED_KEYS)
        if (named.qt_key == key) return QString::fromLatin1(named.name);
    return {};
}

QString key_event_to_hotkey_string(const QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return {};
    const Qt::KeyboardModifiers mods = event->modifiers();
    QStringList words;
    if (mods & Qt::ControlModifier) words << QStringLiteral("Ctrl");
    if (mods & Qt::AltModifier) words << QStringLiteral("Alt");
    if (mods & Qt::ShiftModifier) words << QStringLiteral("Shift");
    if (mods & Qt::MetaModifier) words << QStringLiteral("Win");
    if (words.isEmpty()) return {};
    const QString name = _qt_key_to_name(key);
    if (name.isEmpty()) return {};
    words << name;
    return words.join(u'+');
}
