/*
 * Fills the toolbar's drop-down menu and hangs it on the menu button. Each enabled entry passes
 * its trigger straight on as one of the toolbar's own signals, so nothing is carried out here.
 */
#include "editor/toolbar.h"

#include "settings/settings.h"

#include <QMenu>
#include <QPushButton>

namespace {
const char* const MENU_STYLE =
    "QMenu{background:#2a2a2a;color:#ddd;border:1px solid #444;border-radius:4px;padding:4px;}"
    "QMenu::item{padding:6px 20px;}"
    "QMenu::item:selected{background:#0078d4;}"
    "QMenu::item:disabled{color:#777;}";
} // namespace

// The tab in an entry only shows its shortcut as a hint; the editor's own shortcuts do the work,
// so the menu registers none.
void AnnotationToolbar::_build_menu() {
    // _menu_btn must exist before this runs. The menu is its child and is deleted with it, because
    // setMenu below takes no ownership.
    auto* menu = new QMenu(_menu_btn);
    menu->setObjectName("toolbar_menu");
    menu->setStyleSheet(MENU_STYLE);

    auto add = [menu](const QString& text, const char* name) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        return action;
    };
    connect(add("Upload Settings...", "menu_upload_settings"), &QAction::triggered, this,
            &AnnotationToolbar::settings_clicked);
    connect(add("Preferences...", "menu_preferences"), &QAction::triggered, this,
            &AnnotationToolbar::preferences_clicked);
    menu->addSeparator();
    connect(add("Copy to Clipboard\tCtrl+C", "menu_copy"), &QAction::triggered, this,
            &AnnotationToolbar::copy_clicked);
    // There is no separate save-as signal: a receiver of save_clicked cannot tell that it came
    // from this entry.
    connect(add("Save As...\tCtrl+S", "menu_save_as"), &QAction::triggered, this,
            &AnnotationToolbar::save_clicked);
    menu->addSeparator();
    connect(add("Keyboard Shortcuts...", "menu_shortcuts"), &QAction::triggered, this,
            &AnnotationToolbar::shortcuts_clicked);
    connect(add("Tutorial...", "menu_tutorial"), &QAction::triggered, this,
            &AnnotationToolbar::tutorial_clicked);
    menu->addSeparator();
    // Disabled and connected to nothing: the entry is there to be read.
    add(QString("Kestrova v") + APP_VERSION, "menu_version")->setEnabled(false);

    _menu_btn->setMenu(menu);
}
