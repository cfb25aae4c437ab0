#pragma once
// Hotkeys as the user sees and stores them: the text form "Ctrl+Alt+5" and its conversions to the
// modifier flags and virtual-key code of a global hotkey registration, and from a recorded key
// press. Free of widgets, so the global hotkeys in app/ use it as well as the recorder.

#include <QString>

#include <utility>

class QKeyEvent;

// Modifier flags of a hotkey registration (the values of the Windows RegisterHotKey bits).
inline constexpr int MOD_ALT = 1;
inline constexpr int MOD_CTRL = 2;
inline constexpr int MOD_SHIFT = 4;
inline constexpr int MOD_WIN = 8;

// (modifier flags, virtual-key code) of a hotkey string; (0, 0) when the string is not usable.
// Lenient: blanks around the parts, any letter case, synonyms ("control", "meta", "esc", ...);
// the last key part wins.
std::pair<int, int> parse_hotkey_string(const QString& hotkey_str);

// The hotkey string of a key press ("Ctrl+Shift+Z"), or empty when the press is not a usable
// hotkey: a bare modifier key, no Ctrl/Alt/Shift/Meta held, or a key without a name.
QString key_event_to_hotkey_string(const QKeyEvent* event);

// The key name of a Qt key code ("5", "A", "F9", "PageUp", "-"), or empty for a key without a name.
QString _qt_key_to_name(int key);
