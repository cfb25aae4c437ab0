#pragma once
// The "Upload Settings" dialog: the list of upload servers on the left; the name, the type and
// the form of the type on the right. Add, Remove and Save write the settings file at once (there
// is no Cancel); Save also makes the server the active one. "Test Connection" uploads a tiny
// picture with the form's unsaved values on a worker thread while the dialog stays modal.
//
// Object names: "server_list", "server_name", "server_type", "server_forms" (the page stack) and
// "test_button"; the style sheet selects the others by name, so "+ Add" and "Save" are both
// "primary" and "Remove" is "danger" (tests reach them through the members below).

#include "settings/settings.h"

#include <QByteArray>
#include <QDialog>
#include <QPixmap>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class ServerForm;
struct UploadResult;

class UploadConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit UploadConfigDialog(QWidget* parent = nullptr);
    ~UploadConfigDialog() override;

    static const QString DARK_STYLE;

    SettingsRecord _settings;                  // the dialog's own copy, written back whole
    std::optional<std::string> _editing_id;    // the server the right-hand side shows
    std::map<std::string, ServerForm*> _forms; // type key to form

    QListWidget* server_list = nullptr;
    QLineEdit* name_field = nullptr;
    QComboBox* type_box = nullptr;
    QStackedWidget* form_stack = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* test_button = nullptr;
    QPushButton* save_button = nullptr;

    // True while a connection test runs.
    bool is_testing() const { return _testing; }

    void _refresh_list();
    void _on_server_selected(int row);
    void _load_server(const SettingsRecord& record);
    void _add_server();
    void _remove_server();
    void _save_server();
    void _test_connection();

signals:
    void servers_changed();

private:
    void _build_layout();
    ServerForm* _current_form() const;
    void _on_test_done(const UploadResult& result);
    void _set_testing(bool testing);
    // Runs one write of the settings file; a failed write is logged and shown, and gives false.
    bool _write(const std::function<void()>& change);

    QWidget* _left_panel = nullptr;
    QWidget* _right_panel = nullptr;
    bool _type_chosen = false; // the user picked a type since the server was loaded
    bool _testing = false;
};

// Runs the dialog modally over `parent` (none for the tray) and disposes of it afterwards, also
// when the parent went away while it was open.
void run_upload_config_dialog(QWidget* parent);

// The list's mark of the active server: a green disc on a 12 x 12 transparent pixmap.
QPixmap active_marker();

// The connection test's picture: 2 x 2 pixels of pure red, as PNG bytes.
QByteArray connection_test_png();
