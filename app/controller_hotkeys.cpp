// Global hotkey registration and dispatch for the controller.
#include "app/controller.h"
#include "app/hotkey_filter.h"
#include "app/hotkeys.h"
#include "base/log.h"
#include "base/session.h"
#include "dialogs/hotkey_strings.h"
#include "settings/settings.h"

#include <QApplication>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

struct HotkeyAction {
    int id;
    const char* settings_key; // in the settings' "hotkeys" object
    const char* default_string;
    int fallback_flags; // registered when the stored string is unusable
    int fallback_code;
};

// The order of the rows is also the order of the texts that _hotkey_texts() returns, so callers
// that go by position depend on it.
constexpr HotkeyAction HOTKEY_ACTIONS[] = {
    {HOTKEY_REGION, "region", "Ctrl+Alt+5", MOD_CTRL | MOD_ALT, 53},
    {HOTKEY_FULLSCREEN, "fullscreen", "Ctrl+Alt+6", MOD_CTRL | MOD_ALT, 54},
    {HOTKEY_UPLOAD_REGION, "upload_region", "Ctrl+Alt+7", MOD_CTRL | MOD_ALT, 55},
};

constexpr int WARNING_DELAY_MS = 1000;
constexpr int WARNING_SHOWN_MS = 5000;

const QString WAYLAND_HOTKEYS_MESSAGE = QStringLiteral(
    "Global hotkeys are not available in this Wayland session. Bind `kestrova region`, "
    "`kestrova full` and `kestrova upload-region` to keys in your desktop's keyboard settings.");

// A missing "hotkeys" entry, or one that is not an object, becomes an empty object, so that each
// lookup in stored_text() falls back to its default string.
SettingsRecord stored_hotkeys() {
    const SettingsRecord settings = load_settings();
    const auto stored = settings.find("hotkeys");
    return stored != settings.end() && stored->is_object() ? *stored : SettingsRecord::object();
}

QString stored_text(const SettingsRecord& hotkeys, const HotkeyAction& action) {
    return QString::fromStdString(json_string(hotkeys, action.settings_key, action.default_string));
}

} // namespace

QStringList Kestrova::_hotkey_texts() const {
    const SettingsRecord hotkeys = stored_hotkeys();
    QStringList texts;
    for (const HotkeyAction& action : HOTKEY_ACTIONS)
        texts << stored_text(hotkeys, action);
    return texts;
}

// Registers the three hotkeys from the settings as they are now and gathers the failures into one
// warning. It does not release earlier registrations; reregister_hotkeys() and suspend_hotkeys()
// do that first.
void Kestrova::_register_hotkeys() {
    if (is_wayland_session()) {
        // Key grabs would reach only the windows of Xwayland, not the desktop: the user binds the
        // commands in the desktop's own settings instead. Said once per run.
        if (_wayland_hotkeys_explained) return;
        _wayland_hotkeys_explained = true;
        qCWarning(lc_kestrova).noquote() << WAYLAND_HOTKEYS_MESSAGE;
        QTimer::singleShot(WARNING_DELAY_MS, this, [this] {
            if (tray)
                tray->showMessage(QStringLiteral("Kestrova"), WAYLAND_HOTKEYS_MESSAGE,
                                  QSystemTrayIcon::Information, WARNING_SHOWN_MS);
        });
        return;
    }
    if (!_global_hotkeys) _global_hotkeys = create_global_hotkeys();
    const SettingsRecord hotkeys = stored_hotkeys();

    QStringList failures;
    for (const HotkeyAction& action : HOTKEY_ACTIONS) {
        const QString text = stored_text(hotkeys, action);
        auto [flags, code] = parse_hotkey_string(text);
        // Code 0 marks a text that gives no usable key. Flags and code are then replaced together,
        // so an unreadable region entry registers the fallback pair of its row, not a mix of both.
        if (code == 0) {
            flags = action.fallback_flags;
            code = action.fallback_code;
        }
        const HotkeyRegistration result = _global_hotkeys->register_hotkey(action.id, flags, code);
        // The entry names what the user stored, also when its fallback is what failed.
        if (result.outcome == HotkeyRegistration::taken)
            failures << text + QStringLiteral(" (in use by another app)");
        else if (result.outcome == HotkeyRegistration::failed)
            failures << text + QStringLiteral(" (error %1)").arg(result.error_code);
    }
    if (failures.isEmpty()) return;

    const QString message =
        QStringLiteral("Could not register: ") + failures.join(QStringLiteral(", ")) +
        QStringLiteral("\nClose any conflicting apps (Clipvane, etc.) and restart.");
    qCWarning(lc_kestrova).noquote() << message;
    // The constructor gets here right after showing the tray icon, so the balloon waits a second.
    // The message is captured by value because the local is gone by then.
    QTimer::singleShot(WARNING_DELAY_MS, this, [this, message] {
        if (tray)
            tray->showMessage(QStringLiteral("Kestrova \u2014 Hotkey Warning"), message,
                              QSystemTrayIcon::Warning, WARNING_SHOWN_MS);
    });
}

// Releases the ids but keeps the _global_hotkeys object, since the installed filter still refers
// to it.
void Kestrova::_unregister_hotkeys() {
    if (!_global_hotkeys) return;
    for (const HotkeyAction& action : HOTKEY_ACTIONS)
        _global_hotkeys->unregister_hotkey(action.id);
}

void Kestrova::reregister_hotkeys() {
    _unregister_hotkeys();
    // During a recording the hotkeys stay released; its end registers the saved ones.
    if (_hotkey_suspensions == 0) _register_hotkeys();
}

void Kestrova::suspend_hotkeys() {
    // The count is compared before it is raised, so only the outermost suspension releases the
    // keys. Two suspensions bring it to 2; the first resume leaves 1 and does nothing more, the
    // second reaches 0 and registers.
    if (_hotkey_suspensions++ == 0) _unregister_hotkeys();
}

void Kestrova::resume_hotkeys() {
    // A resume without a suspension is ignored. A count of -1 would make the next
    // suspend_hotkeys() skip the release.
    if (_hotkey_suspensions == 0) return;
    if (--_hotkey_suspensions == 0) _register_hotkeys();
}

void Kestrova::_on_hotkey(int hotkey_id) {
    switch (hotkey_id) {
    case HOTKEY_REGION:
        capture_region();
        break;
    case HOTKEY_FULLSCREEN:
        capture_fullscreen();
        break;
    case HOTKEY_UPLOAD_REGION:
        capture_upload_region();
        break;
    default:
        break;
    }
}

void Kestrova::_install_hotkey_filter() {
    if (_hotkey_filter_installed) return;
    // In a Wayland session _register_hotkeys() returns before it creates this object, yet the
    // filter needs one to refer to.
    if (!_global_hotkeys) _global_hotkeys = create_global_hotkeys();
    _hotkey_filter =
        std::make_unique<HotkeyFilter>([this](int id) { _on_hotkey(id); }, *_global_hotkeys);
    QCoreApplication::instance()->installNativeEventFilter(_hotkey_filter.get());
    _hotkey_filter_installed = true;
}

// The filter is taken out of the application before it is destroyed. The instance check covers a
// call made when the application object is already gone.
void Kestrova::_remove_hotkey_filter() {
    if (_hotkey_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(_hotkey_filter.get());
    _hotkey_filter.reset();
    _hotkey_filter_installed = false;
}

// Qt passes native events through here. True ends the event's handling; false lets Qt go on with
// it, as for an event that is no hotkey press.
bool HotkeyFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) {
    try {
        const std::optional<int> id = _hotkeys.pressed_hotkey(event_type, message);
        if (!id) return false;
        // Runs the action right here on the user-interface thread: a region capture grabs the
        // screen before the press is even acknowledged.
        _callback(*id);
        if (result) *result = 0;
        return true;
    } catch (...) {
        // An exception must not travel through Qt's native event dispatch, so a failing action is
        // logged here and the event goes on to Qt.
        qCWarning(lc_kestrova).noquote()
            << QStringLiteral("nativeEventFilter error\n") + describe_current_exception();
        return false;
    }
}
