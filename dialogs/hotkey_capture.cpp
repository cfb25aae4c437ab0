// The hotkey recorder button and its labelled row.
#include "dialogs/hotkey_dialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace {

const char* const CAPTURING_STYLE =
    "QPushButton{background:#0078d4;color:#fff;border:2px solid #4aa3e0;border-radius:4px;"
    "padding:4px 12px;font-size:12px;font-family:'Consolas';}";
const char* const IDLE_STYLE =
    "QPushButton{background:#2a2a2a;color:#ddd;border:1px solid #444;border-radius:4px;"
    "padding:4px 12px;font-size:12px;font-family:'Consolas';}"
    "QPushButton:hover{border-color:#0078d4;background:#333;}";

constexpr int BUTTON_HEIGHT = 32;
constexpr int BUTTON_MIN_WIDTH = 160;
constexpr int LABEL_WIDTH = 140;

} // namespace

// The initial hotkey is shown as given, without being checked. A click starts recording; the
// keyboard focus alone does not.
HotkeyCapture::HotkeyCapture(const QString& hotkey, QWidget* parent)
    : QPushButton(parent), _hotkey(hotkey) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(BUTTON_HEIGHT);
    setMinimumWidth(BUTTON_MIN_WIDTH);
    setCursor(Qt::PointingHandCursor);
    _update_display();
    connect(this, &QPushButton::clicked, this, &HotkeyCapture::_start_capture);
}

// No signal from here: the owner may be half destroyed already.
HotkeyCapture::~HotkeyCapture() {
    if (_capturing) releaseKeyboard();
}

// During a recording the new value is stored but the prompt stays on the button, because
// _update_display shows the hotkey only when idle. A cancelled recording then falls back to this
// value.
void HotkeyCapture::set_hotkey(const QString& hotkey) {
    _hotkey = hotkey;
    _update_display();
}

void HotkeyCapture::_update_display() {
    if (_capturing) {
        setText(QStringLiteral("Press a key combo..."));
        setStyleSheet(QString::fromLatin1(CAPTURING_STYLE));
    } else {
        setText(_hotkey.isEmpty() ? QStringLiteral("(none)") : _hotkey);
        setStyleSheet(QString::fromLatin1(IDLE_STYLE));
    }
}

// A click during a recording runs this again, but the signal is emitted only on the change from
// idle, so listeners see one true for each false. The button takes the focus because losing it is
// what ends an abandoned recording.
void HotkeyCapture::_start_capture() {
    const bool started = !_capturing;
    _capturing = true;
    _update_display();
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    if (started) emit capturing_changed(true);
}

// An empty new_hotkey means cancelled: the old value stays and hotkey_changed is not emitted.
void HotkeyCapture::_stop_capture(const QString& new_hotkey) {
    releaseKeyboard();
    const bool stopped = _capturing;
    // Cleared before the signals go out, so a slot that moves the focus does not make
    // focusOutEvent stop the recording a second time. Slots of hotkey_changed already see the new
    // value, and capturing_changed(false) comes last.
    _capturing = false;
    if (!new_hotkey.isEmpty()) {
        _hotkey = new_hotkey;
        emit hotkey_changed(_hotkey);
    }
    _update_display();
    if (stopped) emit capturing_changed(false);
}

// While recording, a combination that is some widget's shortcut must reach keyPressEvent instead
// of triggering that shortcut.
bool HotkeyCapture::event(QEvent* event) {
    if (_capturing && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void HotkeyCapture::keyPressEvent(QKeyEvent* event) {
    if (!_capturing) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Taken whatever it is: Return must not press the dialog's default button, nor Escape close
    // the dialog, while a combination is being recorded.
    event->accept();
    // Only the key is tested, not the modifiers, so Ctrl+Escape cancels as well and cannot be
    // recorded.
    if (event->key() == Qt::Key_Escape) {
        _stop_capture();
        return;
    }
    // Empty for a bare modifier or a key without modifiers, and then recording simply goes on.
    // Pressing Ctrl, Shift and Z in turn gives two empty results and then "Ctrl+Shift+Z", which
    // ends it.
    const QString hotkey = key_event_to_hotkey_string(event);
    if (!hotkey.isEmpty()) _stop_capture(hotkey);
}

// Losing the focus cancels the recording; otherwise the keyboard would stay grabbed while the user
// works elsewhere.
void HotkeyCapture::focusOutEvent(QFocusEvent* event) {
    if (_capturing) _stop_capture();
    QPushButton::focusOutEvent(event);
}

// The row keeps no copy of the hotkey: its hotkey() reads the button, so the two cannot disagree.
// The label and the button are children of the row and are deleted with it.
HotkeyRow::HotkeyRow(const QString& action, const QString& label, const QString& hotkey,
                     QWidget* parent)
    : QWidget(parent), _action(action) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* text = new QLabel(label, this);
    text->setFixedWidth(LABEL_WIDTH);
    text->setFont(QFont(QStringLiteral("Segoe UI"), 11));
    text->setStyleSheet(QStringLiteral("color: #ccc; background: transparent;"));
    layout->addWidget(text);

    _capture = new HotkeyCapture(hotkey, this);
    _capture->setObjectName(QStringLiteral("hotkey_capture_") + action);
    layout->addWidget(_capture, 1);

    // Adds the action, so one slot can serve several rows and still tell which one changed.
    connect(_capture, &HotkeyCapture::hotkey_changed, this,
            [this](const QString& combination) { emit hotkey_changed(_action, combination); });
}
