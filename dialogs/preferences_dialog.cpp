/*
 * Builds the preferences dialog, reads its controls back and applies the result. The constructor
 * loads the settings once, and both tab builders fill their controls from that record. Edits stay
 * in the controls until Save collects them with values(), stores them and has the running
 * controller register the hotkeys again, while Cancel writes nothing. Alongside this runs a second
 * path: each hotkey row reports when it starts or stops recording, and the dialog suspends or
 * resumes the global hotkeys to match. The destructor closes that path, so a dialog that goes away
 * in the middle of a recording still gives the hotkeys back.
 */
#include "dialogs/preferences_dialog.h"

#include "onboarding/tutorial.h"

#include "app/controller.h"
#include "base/app_icon.h"
#include "dialogs/hotkey_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

// One style sheet for the whole dialog, inherited by its child widgets. The `#primary` rules match
// by object name, so the Save button is blue only as long as it is named "primary". The selected
// tab takes the pane's background as its bottom border colour, and the pane is moved up by 1px,
// which makes the tab and its page look joined.
const char* const PreferencesDialog::DARK_STYLE =
    "QDialog{background:#1e1e1e;color:#ddd;}"
    "QWidget{background:#1e1e1e;}"
    "QLabel{color:#ccc;font-size:12px;background:transparent;}"
    "QLineEdit,QSpinBox,QComboBox{background:#2a2a2a;color:#eee;border:1px solid #444;"
    "border-radius:4px;padding:6px 10px;font-size:12px;selection-background-color:#0078d4;}"
    "QLineEdit:focus,QSpinBox:focus,QComboBox:focus{border-color:#0078d4;}"
    "QComboBox::drop-down{border:none;padding-right:8px;}"
    "QComboBox QAbstractItemView{background:#2a2a2a;color:#eee;border:1px solid #444;"
    "selection-background-color:#0078d4;}"
    "QGroupBox{color:#aaa;border:1px solid #3a3a3a;border-radius:6px;margin-top:12px;"
    "padding-top:20px;font-weight:bold;}"
    "QGroupBox::title{subcontrol-origin:margin;left:12px;padding:0 6px;}"
    "QCheckBox{color:#ccc;spacing:6px;}"
    "QCheckBox::indicator{width:16px;height:16px;}"
    "QPushButton{background:#3a3a3a;color:#ddd;border:1px solid #555;border-radius:4px;"
    "padding:8px 16px;font-size:12px;}"
    "QPushButton:hover{background:#444;border-color:#666;}"
    "QPushButton#primary{background:#0078d4;color:#fff;border:none;font-weight:bold;}"
    "QPushButton#primary:hover{background:#1a8ae6;}"
    "QTabWidget::pane{border:1px solid #3a3a3a;border-radius:4px;background:#1e1e1e;top:-1px;}"
    "QTabBar::tab{background:#2a2a2a;color:#999;border:1px solid #3a3a3a;padding:8px 20px;"
    "margin-right:2px;border-top-left-radius:4px;border-top-right-radius:4px;font-size:12px;}"
    "QTabBar::tab:selected{background:#1e1e1e;color:#fff;border-bottom-color:#1e1e1e;}"
    "QTabBar::tab:hover{color:#ccc;}";

namespace {

// This sheet and the reset one are set on single buttons, where they win over the dialog's general
// QPushButton rules. Whatever they leave out still comes from the dialog's sheet.
const char* const REPLAY_STYLE =
    "QPushButton{background:#2a2a2a;color:#888;border:1px solid #444;border-radius:4px;"
    "padding:8px 16px;font-size:11px;}QPushButton:hover{color:#ccc;border-color:#666;}";
const char* const RESET_STYLE =
    "QPushButton{background:#2a2020;color:#ff6b6b;border:1px solid #553333;border-radius:4px;"
    "padding:6px 14px;font-size:11px;}QPushButton:hover{background:#3a2525;}";
const char* const NOTE_STYLE = "color: #888; font-size: 11px; background: transparent;";
const char* const WARNING_STYLE = "color: #ff6b6b; font-size: 11px; background: transparent;";

// Help text only: one entry is one line of the label on the Hotkeys tab, and no key is bound from
// it. When an editor shortcut changes, its line here has to be changed by hand. The entries are
// read as Latin-1, so keep them to plain characters.
const char* const EDITOR_SHORTCUTS[] = {
    "A = Arrow    L = Line    R = Rectangle    E = Ellipse",
    "P = Pen    M = Highlighter    T = Text    Shift+T = Bold Text",
    "B = Blur    C = Crop    N = Numbering",
    "",
    "Ctrl+C = Copy    Ctrl+S = Save    Ctrl+U = Upload",
    "Ctrl+Z = Undo    Ctrl+Y = Redo    Delete = Remove",
    "Ctrl+0 = Fit    Ctrl+1 = 100%    Ctrl+/- = Zoom",
    "Arrow Keys = Nudge 1px    Shift+Arrows = Nudge 10px",
    "",
    "Hold Shift = Straight lines, squares, circles",
    "Hold Ctrl = Filled shapes    Hold Alt = Draw from center",
};

// Passing the page to the layout's constructor installs the layout on it, so the page owns the
// result and callers only add to it.
QVBoxLayout* tab_layout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 12, 4, 4);
    layout->setSpacing(12);
    return layout;
}

// The box is created without a parent. The caller has to add it to a layout that sits on a widget,
// which then takes ownership.
QCheckBox* switch_box(const char* text, const char* name, bool checked) {
    auto* box = new QCheckBox(QString::fromUtf8(text));
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kestrova Preferences"));
    setMinimumSize(520, 540);
    setStyleSheet(QString::fromLatin1(DARK_STYLE));
    setWindowIcon(get_app_icon());

    // Has to come before the tabs are built, because both builders read their start values from
    // `_settings`.
    _settings = load_settings();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* version = new QLabel(QStringLiteral("Kestrova v") + QLatin1String(APP_VERSION), this);
    version->setObjectName(QStringLiteral("version_label"));
    version->setFont(QFont(QStringLiteral("Segoe UI"), 14, QFont::Bold));
    version->setStyleSheet(QStringLiteral("color: #fff; background: transparent;"));
    layout->addWidget(version);

    auto* subtitle = new QLabel(QStringLiteral("Screenshot Perfected"), this);
    subtitle->setStyleSheet(QStringLiteral(
        "color: #666; font-size: 11px; background: transparent; margin-bottom: 8px;"));
    layout->addWidget(subtitle);

    // Both builders also set the member pointers to their controls. values() and _reset_hotkeys()
    // use those pointers without a null check, so both tabs must exist before either can run. The
    // pages are created without a parent and pass to the tab widget in addTab.
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("preference_tabs"));
    tabs->addTab(_build_general_tab(), QStringLiteral("General"));
    tabs->addTab(_build_hotkeys_tab(), QStringLiteral("Hotkeys"));
    layout->addWidget(tabs);

    auto* buttons = new QHBoxLayout;
    auto* replay = new QPushButton(QStringLiteral("Replay Tutorial"), this);
    replay->setObjectName(QStringLiteral("replay_tutorial"));
    replay->setStyleSheet(QString::fromLatin1(REPLAY_STYLE));
    connect(replay, &QPushButton::clicked, this, &PreferencesDialog::_replay_tutorial);
    buttons->addWidget(replay);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Rejecting only closes the dialog. Nothing has to be undone, since the settings are not
    // touched before Save.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    // This name selects the `QPushButton#primary` rules in DARK_STYLE.
    save->setObjectName(QStringLiteral("primary"));
    connect(save, &QPushButton::clicked, this, &PreferencesDialog::_save);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // A caller may replace this once the dialog is constructed, as it is only called when Browse
    // is pressed. It must not be set to an empty function, because calling one throws
    // std::bad_function_call.
    folder_chooser = [](QWidget* chooser_parent, const QString& start) {
        return QFileDialog::getExistingDirectory(chooser_parent,
                                                 QStringLiteral("Select Save Directory"), start);
    };
}

// A recording still running when the dialog goes (the window closed under it) ends here; the
// buttons themselves report nothing once their owner is being destroyed.
PreferencesDialog::~PreferencesDialog() {
    // The rows are child widgets, deleted by the base class destructors after this body has
    // finished. Cutting their signals first keeps a late one from reaching a slot of an object
    // that is already partly destroyed, or from suspending the hotkeys again after the next call.
    for (HotkeyRow* row : {_hk_region, _hk_fullscreen, _hk_upload})
        if (row) row->capture()->disconnect(this);
    // Does nothing unless the hotkeys are suspended at this moment, so closing the dialog normally
    // sends the controller no extra resume.
    _set_hotkeys_suspended(false);
}

// Creates the controls for folder, format, quality and switches with the stored values already in
// them. The page is returned without a parent, for the tab widget to take over.
QWidget* PreferencesDialog::_build_general_tab() {
    const PreferenceValues loaded = read_preferences(_settings);
    auto* page = new QWidget;
    QVBoxLayout* layout = tab_layout(page);

    auto* shots = new QGroupBox(QStringLiteral("Screenshots"), page);
    auto* shots_form = new QFormLayout(shots);
    shots_form->setSpacing(8);

    // The folder row with its warning line below it, both in the field column.
    auto* folder_field = new QWidget(shots);
    auto* folder_lines = new QVBoxLayout(folder_field);
    folder_lines->setContentsMargins(0, 0, 0, 0);
    folder_lines->setSpacing(4);
    auto* folder_row = new QHBoxLayout;
    _save_dir = new QLineEdit(loaded.save_dir, folder_field);
    _save_dir->setObjectName(QStringLiteral("save_dir"));
    // The path can't be typed, so it changes only through Browse. That is why the warning needs
    // refreshing in just two places: here while building, and in _browse_dir().
    _save_dir->setReadOnly(true);
    folder_row->addWidget(_save_dir, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), folder_field);
    browse->setObjectName(QStringLiteral("browse"));
    connect(browse, &QPushButton::clicked, this, &PreferencesDialog::_browse_dir);
    folder_row->addWidget(browse);
    folder_lines->addLayout(folder_row);
    _save_dir_warning = new QLabel(folder_field);
    _save_dir_warning->setObjectName(QStringLiteral("save_dir_warning"));
    _save_dir_warning->setStyleSheet(QString::fromLatin1(WARNING_STYLE));
    folder_lines->addWidget(_save_dir_warning);
    shots_form->addRow(QStringLiteral("Save to:"), folder_field);
    // Reads the folder field and writes the warning label, so both must have been created by this
    // point.
    _show_save_dir_warning();

    _format_combo = new QComboBox(shots);
    _format_combo->setObjectName(QStringLiteral("format_combo"));
    _format_combo->addItem(QStringLiteral("PNG (lossless)"), QStringLiteral("png"));
    _format_combo->addItem(QStringLiteral("JPEG (smaller)"), QStringLiteral("jpg"));
    // findData returns the index of the matching entry, or -1 when there is none, and max turns -1
    // into 0. So "jpg" selects entry 1, while a value that is neither "png" nor "jpg" selects
    // entry 0, PNG.
    _format_combo->setCurrentIndex(std::max(0, _format_combo->findData(loaded.image_format)));
    shots_form->addRow(QStringLiteral("Default format:"), _format_combo);

    _quality = new QSpinBox(shots);
    _quality->setObjectName(QStringLiteral("jpeg_quality"));
    // The range must be set before the value: a spin box starts with 0 to 99 and would cut a
    // larger quality down to 99.
    _quality->setRange(JPEG_QUALITY_MIN, JPEG_QUALITY_MAX);
    _quality->setSuffix(QStringLiteral("%"));
    _quality->setValue(loaded.jpeg_quality);
    shots_form->addRow(QStringLiteral("JPEG quality:"), _quality);
    layout->addWidget(shots);

    auto* behavior = new QGroupBox(QStringLiteral("Behavior"), page);
    auto* behavior_form = new QFormLayout(behavior);
    behavior_form->setSpacing(8);
    _auto_copy_url =
        switch_box("Auto-copy upload URL to clipboard", "auto_copy_url", loaded.auto_copy_url);
    _show_notifications = switch_box("Show upload toast notifications", "show_notifications",
                                     loaded.show_notifications);
    _auto_copy_screenshot = switch_box("Auto-copy screenshot to clipboard on capture",
                                       "auto_copy_screenshot", loaded.auto_copy_screenshot);
    // addRow with a single widget lets it span both columns, and gives the box its parent.
    for (QCheckBox* box : {_auto_copy_url, _show_notifications, _auto_copy_screenshot})
        behavior_form->addRow(box);
    layout->addWidget(behavior);

    layout->addStretch();
    return page;
}

// Creates one recording row per global hotkey, plus the reset button and the fixed list of editor
// shortcuts.
QWidget* PreferencesDialog::_build_hotkeys_tab() {
    const PreferenceValues loaded = read_preferences(_settings);
    auto* page = new QWidget;
    QVBoxLayout* layout = tab_layout(page);

    auto* global = new QGroupBox(QStringLiteral("Global Hotkeys"), page);
    auto* global_layout = new QVBoxLayout(global);
    global_layout->setSpacing(10);
    auto* note =
        new QLabel(QStringLiteral("Click a hotkey field, then press your desired key combination.\n"
                                  "Hotkeys require at least one modifier (Ctrl, Alt, Shift)."),
                   global);
    note->setWordWrap(true);
    note->setStyleSheet(QString::fromLatin1(NOTE_STYLE));
    global_layout->addWidget(note);

    // The rows are matched by position: entry 0 of PREFERENCE_HOTKEYS becomes _hk_region, entry 1
    // _hk_fullscreen and entry 2 _hk_upload, and `loaded.hotkeys` is read with the same index.
    // values() writes the hotkeys back in this order too. Reordering or adding an entry therefore
    // means changing this array, values() and the loops over the three rows together.
    HotkeyRow** rows[] = {&_hk_region, &_hk_fullscreen, &_hk_upload};
    for (size_t i = 0; i < PREFERENCE_HOTKEYS.size(); ++i) {
        const PreferenceHotkey& entry = PREFERENCE_HOTKEYS[i];
        auto* row = new HotkeyRow(QString::fromLatin1(entry.action),
                                  QString::fromLatin1(entry.label), loaded.hotkeys[i], global);
        row->setObjectName(QStringLiteral("hotkey_row_") + QLatin1String(entry.action));
        connect(row->capture(), &HotkeyCapture::capturing_changed, this,
                &PreferencesDialog::_on_capturing_changed);
        global_layout->addWidget(row);
        *rows[i] = row;
    }

    auto* reset_row = new QHBoxLayout;
    reset_row->addStretch();
    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"), global);
    reset->setObjectName(QStringLiteral("reset_hotkeys"));
    reset->setStyleSheet(QString::fromLatin1(RESET_STYLE));
    connect(reset, &QPushButton::clicked, this, &PreferencesDialog::_reset_hotkeys);
    reset_row->addWidget(reset);
    global_layout->addLayout(reset_row);
    layout->addWidget(global);

    auto* shortcuts = new QGroupBox(QStringLiteral("Editor Shortcuts"), page);
    auto* shortcuts_layout = new QVBoxLayout(shortcuts);
    QStringList lines;
    for (const char* line : EDITOR_SHORTCUTS)
        lines << QString::fromLatin1(line);
    auto* reference = new QLabel(lines.join(u'\n'), shortcuts);
    reference->setObjectName(QStringLiteral("editor_shortcuts"));
    reference->setStyleSheet(QStringLiteral("color: #999; font-size: 11px; font-family: Consolas; "
                                            "background: transparent; line-height: 1.5;"));
    shortcuts_layout->addWidget(reference);
    layout->addWidget(shortcuts);

    // Takes up the spare height, so the groups stay at the top of the page.
    layout->addStretch();
    return page;
}

// Starts the chooser at the folder now shown. An empty answer means the user cancelled and leaves
// both field and warning as they were. A chosen folder only changes the field, and is stored by
// Save.
void PreferencesDialog::_browse_dir() {
    const QString chosen = folder_chooser(this, _save_dir->text());
    if (chosen.isEmpty()) return;
    _save_dir->setText(chosen);
    _show_save_dir_warning();
}

void PreferencesDialog::_show_save_dir_warning() {
    const QString warning = save_dir_warning(_save_dir->text());
    _save_dir_warning->setText(warning);
    // Hiding the label when there is no warning keeps an empty line from taking up space under the
    // folder row. The label was created with a parent, so making it visible during construction
    // does not open it as a window of its own.
    _save_dir_warning->setVisible(!warning.isEmpty());
}

// Puts the defaults into the rows only. They are stored and registered by Save, and Cancel still
// drops them. Each row's own action name looks up its default, so the order of the rows doesn't
// matter here.
void PreferencesDialog::_reset_hotkeys() {
    for (HotkeyRow* row : {_hk_region, _hk_fullscreen, _hk_upload})
        row->capture()->set_hotkey(default_hotkey(row->action().toLatin1().constData()));
}

void PreferencesDialog::_replay_tutorial() {
    emit replay_tutorial_requested();
    // The tutorial records its own completion; Save reloads the file, so that survives.
    show_tutorial(this);
}

// Reads the controls as they stand, without checking or correcting anything, and works on unsaved
// edits too.
PreferenceValues PreferencesDialog::values() const {
    PreferenceValues values;
    values.save_dir = _save_dir->text();
    // The item's data ("png" or "jpg") is what gets stored, not the label the user sees.
    values.image_format = _format_combo->currentData().toString();
    values.jpeg_quality = _quality->value();
    values.auto_copy_url = _auto_copy_url->isChecked();
    values.show_notifications = _show_notifications->isChecked();
    values.auto_copy_screenshot = _auto_copy_screenshot->isChecked();
    // Same order as PREFERENCE_HOTKEYS, since _build_hotkeys_tab() reads this list back by index.
    values.hotkeys = {_hk_region->hotkey(), _hk_fullscreen->hotkey(), _hk_upload->hotkey()};
    return values;
}

void PreferencesDialog::_save() {
    // Storing comes first, because the controller takes the new hotkeys from the file. If the
    // write throws, nothing below runs: `_settings` keeps its earlier content, the registered
    // hotkeys are left alone and accept() is not reached.
    _settings = store_preferences(values());
    // The controller reads the hotkeys from the file just written. Without one (the dialog run on
    // its own) they take effect at the next start.
    if (Kestrova* controller = kestrova_controller()) {
        // By now the preferences are on disk, so a failed registration must not keep the dialog
        // from confirming and closing.
        try {
            controller->reregister_hotkeys();
        } catch (...) {
            // A hotkey that fails is the controller's to report, through its tray warning.
        }
    }
    // Blocks until the user dismisses the message; only then does accept() close the dialog.
    QMessageBox::information(
        this, QStringLiteral("Saved"),
        QStringLiteral("Preferences saved.\n\nHotkey changes take effect immediately."));
    accept();
}

// Only one button records at a time (starting one takes the focus from any other), but the
// hotkeys come back only once none is recording.
void PreferencesDialog::_on_capturing_changed(bool) {
    // The signal's argument is ignored and the state worked out from all rows, because the order
    // of signals can vary. Say recording moves from region to upload and upload's start arrives
    // first: region's stop then still finds upload recording, and the hotkeys stay suspended. The
    // null check covers rows that the builder has not assigned yet.
    bool recording = false;
    for (HotkeyRow* row : {_hk_region, _hk_fullscreen, _hk_upload})
        recording = recording || (row && row->capture()->capturing());
    _set_hotkeys_suspended(recording);
}

// While a combination is being recorded, the global hotkeys are released: pressing one that is
// registered must record it, not start its capture.
void PreferencesDialog::_set_hotkeys_suspended(bool suspended) {
    // Passes on changes only, so suspend and resume calls stay paired. With states true, true,
    // false, the controller gets one suspend and one resume.
    if (suspended == _hotkeys_suspended) return;
    _hotkeys_suspended = suspended;
    // Looked up on every call, as the dialog can also run without a controller. The flag above is
    // updated in that case too.
    Kestrova* controller = kestrova_controller();
    if (!controller) return;
    if (suspended)
        controller->suspend_hotkeys();
    else
        controller->resume_hotkeys();
}
