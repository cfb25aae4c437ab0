#pragma once
// The preferences dialog: save folder, image format, JPEG quality, the behaviour switches and the
// three global hotkeys. Built from the settings once, written back on Save, after which the running
// controller registers the new hotkeys at once.
//
// The values themselves (fallbacks, clamping, the keys written) are in
// dialogs/preference_values.h, without widgets.

#include "dialogs/preference_values.h"
#include "settings/settings.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class HotkeyRow;

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    static const char* const DARK_STYLE;

    explicit PreferencesDialog(QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    SettingsRecord _settings; // as loaded when the dialog was built, then as last saved
    QLineEdit* _save_dir = nullptr;
    QLabel* _save_dir_warning = nullptr;
    QComboBox* _format_combo = nullptr;
    QSpinBox* _quality = nullptr;
    QCheckBox* _auto_copy_url = nullptr;
    QCheckBox* _show_notifications = nullptr;
    QCheckBox* _auto_copy_screenshot = nullptr;
    HotkeyRow* _hk_region = nullptr;
    HotkeyRow* _hk_fullscreen = nullptr;
    HotkeyRow* _hk_upload = nullptr;

    // Picks a folder, starting at `start`; returns an empty string when the user cancels. The
    // default runs the system folder chooser. Replaceable so Browse can run without a modal
    // dialog.
    std::function<QString(QWidget* parent, const QString& start)> folder_chooser;

    QWidget* _build_general_tab();
    QWidget* _build_hotkeys_tab();
    void _browse_dir();
    void _reset_hotkeys();
    void _replay_tutorial();
    // Throws SettingsError when the file cannot be written; the dialog then stays open.
    void _save();

    // What the controls hold now.
    PreferenceValues values() const;

signals:
    // "Replay Tutorial" was pressed; whoever can show the tutorial runs it with this dialog as
    // parent.
    void replay_tutorial_requested();

private:
    void _show_save_dir_warning();
    void _on_capturing_changed(bool capturing);
    void _set_hotkeys_suspended(bool suspended);

    bool _hotkeys_suspended = false;
};
