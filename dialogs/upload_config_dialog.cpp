/*
 * Edits a list of upload servers kept in a settings record that the dialog holds as its own copy.
 * Choosing a row looks up its record by id and spreads it over the name field, the type box and
 * the form of that type; Save goes the other way and builds a record from them. Every change
 * passes through _write into the store functions, after which the list is rebuilt from the copy
 * and servers_changed is emitted if the file was written. A connection test runs on a detached
 * thread and hands its result back to the user-interface thread through the application's event
 * queue.
 */
#include "dialogs/upload_config_dialog.h"

#include "base/app_icon.h"
#include "base/log.h"
#include "base/worker.h"
#include "dialogs/server_forms.h"
#include "dialogs/upload_config_store.h"
#include "upload/upload_backends.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <system_error>
#include <thread>

// A `#name` selector matches a widget's object name, so a button renamed in _build_layout loses
// its colours without any error.
const QString UploadConfigDialog::DARK_STYLE = QStringLiteral(R"(
QDialog { background: #1e1e1e; color: #ddd; }
QWidget { background: #1e1e1e; }
QLabel { color: #ccc; font-size: 12px; background: transparent; }
QLineEdit, QSpinBox, QComboBox {
    background: #2a2a2a; color: #eee; border: 1px solid #444; border-radius: 4px;
    padding: 6px 10px; font-size: 12px; selection-background-color: #0078d4;
}
QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: #0078d4; }
QComboBox::drop-down { border: none; padding-right: 8px; }
QComboBox QAbstractItemView {
    background: #2a2a2a; color: #eee; border: 1px solid #444;
    selection-background-color: #0078d4;
}
QGroupBox {
    color: #aaa; border: 1px solid #3a3a3a; border-radius: 6px; margin-top: 12px;
    padding-top: 20px; font-weight: bold;
}
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }
QCheckBox { color: #ccc; spacing: 6px; }
QCheckBox::indicator { width: 16px; height: 16px; }
QPushButton {
    background: #3a3a3a; color: #ddd; border: 1px solid #555; border-radius: 4px;
    padding: 8px 16px; font-size: 12px;
}
QPushButton:hover { background: #444; border-color: #666; }
QPushButton#primary { background: #0078d4; color: #fff; border: none; font-weight: bold; }
QPushButton#primary:hover { background: #1a8ae6; }
QPushButton#danger { background: #3a2020; color: #ff6b6b; border-color: #553333; }
QPushButton#danger:hover { background: #4a2525; }
QListWidget {
    background: #2a2a2a; color: #ddd; border: 1px solid #3a3a3a; border-radius: 4px;
    outline: none;
}
QListWidget::item { padding: 8px 12px; border-bottom: 1px solid #333; }
QListWidget::item:selected { background: #0078d4; color: #fff; }
QListWidget::item:hover { background: #353535; }
QScrollArea { border: none; background: #1e1e1e; }
QStackedWidget { background: #1e1e1e; }
QFrame#separator { background: #3a3a3a; }
)");

namespace {

// Shared by _build_layout and _set_testing, so the caption that returns after a test is the one
// the button started with.
const char* const TEST_BUTTON_TEXT = "Test Connection";

// The object name also picks the button's colours in DARK_STYLE. The parent owns the button, so
// callers never delete it.
QPushButton* make_button(const QString& text, const QString& object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    return button;
}

} // namespace

// The order matters: _refresh_list reads _settings and fills server_list, so the record must be
// loaded and the widgets built before it runs.
UploadConfigDialog::UploadConfigDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Upload Settings"));
    setWindowIcon(get_app_icon());
    setMinimumSize(600, 520);
    setStyleSheet(DARK_STYLE);
    _settings = load_dialog_settings();
    _build_layout();
    _refresh_list();
    // Connected only now, so that filling the list loads no server.
    connect(server_list, &QListWidget::currentRowChanged, this,
            &UploadConfigDialog::_on_server_selected);
    // A list that takes the focus when the window opens makes its first row current by itself,
    // which would load a server the user never chose.
    add_button->setFocus();
}

UploadConfigDialog::~UploadConfigDialog() = default;

// Runs once, from the constructor, and sets the widget members the other methods use without a
// null check. Qt's parent-child ownership deletes the widgets with the dialog.
void UploadConfigDialog::_build_layout() {
    auto* root = new QHBoxLayout(this);
    root->setSpacing(0);
    root->setContentsMargins(0, 0, 0, 0);

    // Both panels are kept as members because _set_testing disables and enables each of them as a
    // whole.
    _left_panel = new QWidget(this);
    _left_panel->setFixedWidth(200);
    _left_panel->setStyleSheet(QStringLiteral("background: #252525;"));
    auto* left = new QVBoxLayout(_left_panel);
    left->setContentsMargins(8, 8, 8, 8);
    left->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Upload Servers"), _left_panel);
    heading->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: #fff; background: transparent; padding: 4px;"));
    left->addWidget(heading);
    server_list = new QListWidget(_left_panel);
    server_list->setObjectName(QStringLiteral("server_list"));
    left->addWidget(server_list, 1);
    auto* list_buttons = new QHBoxLayout();
    list_buttons->setSpacing(4);
    add_button = make_button(QStringLiteral("+ Add"), QStringLiteral("primary"), _left_panel);
    remove_button = make_button(QStringLiteral("Remove"), QStringLiteral("danger"), _left_panel);
    list_buttons->addWidget(add_button);
    list_buttons->addWidget(remove_button);
    left->addLayout(list_buttons);
    root->addWidget(_left_panel);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedWidth(1);
    root->addWidget(separator);

    _right_panel = new QWidget(this);
    auto* right = new QVBoxLayout(_right_panel);
    right->setContentsMargins(16, 12, 16, 12);
    right->setSpacing(10);
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("Name:"), _right_panel));
    name_field = new QLineEdit(_right_panel);
    name_field->setObjectName(QStringLiteral("server_name"));
    name_field->setPlaceholderText(QStringLiteral("e.g. My Server"));
    name_row->addWidget(name_field);
    right->addLayout(name_row);
    auto* type_row = new QHBoxLayout();
    type_row->addWidget(new QLabel(QStringLiteral("Type:"), _right_panel));
    type_box = new QComboBox(_right_panel);
    type_box->setObjectName(QStringLiteral("server_type"));
    type_row->addWidget(type_box, 1);
    right->addLayout(type_row);

    auto* scroll = new QScrollArea(_right_panel);
    scroll->setWidgetResizable(true);
    // Created without a parent; the scroll area takes ownership in setWidget below.
    form_stack = new QStackedWidget();
    form_stack->setObjectName(QStringLiteral("server_forms"));
    // One loop over the type table fills the type box, the page stack and the map alike.
    for (const ServerTypeEntry& entry : TYPE_LABELS) {
        // The second argument is stored as the item's data: the type key that _load_server
        // searches for with findData and _current_form reads back. The label is for display only.
        type_box->addItem(QLatin1String(entry.label), QLatin1String(entry.type));
        ServerForm* form = entry.make_form(form_stack);
        form_stack->addWidget(form);
        // The map sorts by type key, so its order can differ from that of the box and the pages;
        // use it for lookup by key, not by position.
        _forms[entry.type] = form;
    }
    scroll->setWidget(form_stack);
    right->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    test_button =
        make_button(QLatin1String(TEST_BUTTON_TEXT), QStringLiteral("test_button"), _right_panel);
    save_button = make_button(QStringLiteral("Save"), QStringLiteral("primary"), _right_panel);
    bottom->addWidget(test_button);
    bottom->addWidget(save_button);
    right->addLayout(bottom);
    root->addWidget(_right_panel, 1);

    // Enter in a field must not press a button the user did not choose.
    for (QPushButton* button : {add_button, remove_button, test_button, save_button})
        button->setAutoDefault(false);

    // Row n of the box shows page n, which holds only while the loop above appends to both in
    // step. The connection comes after the loop, but nothing is missed: the first item and the
    // first page each became current on their own, so both start at index 0.
    connect(type_box, &QComboBox::currentIndexChanged, form_stack,
            &QStackedWidget::setCurrentIndex);
    // activated fires only when the user picks an entry, unlike currentIndexChanged, which
    // setCurrentIndex in _load_server also raises. Picking the type already shown counts as a
    // choice too.
    connect(type_box, &QComboBox::activated, this, [this] { _type_chosen = true; });
    connect(add_button, &QPushButton::clicked, this, &UploadConfigDialog::_add_server);
    connect(remove_button, &QPushButton::clicked, this, &UploadConfigDialog::_remove_server);
    connect(save_button, &QPushButton::clicked, this, &UploadConfigDialog::_save_server);
    connect(test_button, &QPushButton::clicked, this, &UploadConfigDialog::_test_connection);
}

// Rebuilds every row from _settings, so it must follow each change of the copy. It leaves
// _editing_id and the form untouched.
void UploadConfigDialog::_refresh_list() {
    // Deletes the items, so a QListWidgetItem pointer taken before this call must not be used
    // after it.
    server_list->clear();
    const std::string active = json_string(_settings, "active_server_id");
    const auto servers = _settings.find("upload_servers");
    // A missing or malformed server list simply gives an empty list box.
    if (servers != _settings.end() && servers->is_array()) {
        for (const SettingsRecord& server : *servers) {
            const std::string id = json_string(server, "id");
            // Each row has two lines, for example "My Server" above the label of its type. A
            // record without a type counts as "sftp", as it does in _load_server and _save_server.
            auto* item =
                new QListWidgetItem(QString::fromStdString(json_string(server, "name", "Unnamed")) +
                                    '\n' + type_label(json_string(server, "type", "sftp")));
            // Rows are tied to records by id, not by position, so a lookup still finds the right
            // server after the array has changed.
            item->setData(Qt::UserRole, QString::fromStdString(id));
            // Without the test for an empty id, having no active server would mark every record
            // that lacks an id.
            if (!active.empty() && id == active) item->setIcon(QIcon(active_marker()));
            server_list->addItem(item);
        }
    }
    // No row is current after a refresh. _add_server therefore selects its row again by itself,
    // and Remove does nothing until a row is chosen.
    server_list->setCurrentRow(-1);
}

// A negative row means that nothing is current, as when _refresh_list clears the list; the form
// then keeps what it shows.
void UploadConfigDialog::_on_server_selected(int row) {
    if (row < 0) return;
    QListWidgetItem* item = server_list->item(row);
    if (!item) return;
    // A row made current from the keyboard shows as chosen too.
    item->setSelected(true);
    // The pointer leads into _settings and holds only until the next change of that record, so it
    // is used at once and not kept.
    const SettingsRecord* record =
        find_server(_settings, item->data(Qt::UserRole).toString().toStdString());
    if (record) _load_server(*record);
}

// Makes `record` the one that Save will replace and fills the right-hand side from it.
void UploadConfigDialog::_load_server(const SettingsRecord& record) {
    _editing_id = json_string(record, "id");
    name_field->setText(QString::fromStdString(json_string(record, "name")));
    const std::string type = json_string(record, "type", "sftp");
    const int index = type_box->findData(QString::fromStdString(type));
    // For a type that is not in the table findData gives -1, and the box stays on whatever it
    // showed before. _save_server allows for that case.
    if (index >= 0) type_box->setCurrentIndex(index);
    // Only the form of the record's type receives it; the others drop what they loaded earlier, so
    // no form holds on to another server's record. With an unknown type no form matches and all of
    // them forget.
    for (const auto& [form_type, form] : _forms) {
        if (form_type == type)
            form->load_config(record);
        else
            form->forget_loaded_record();
    }
    // A pick made for the previous server must not count for this one, or _save_server could
    // overwrite a record of unknown type with form values.
    _type_chosen = false;
}

// Stores a server with default values straight away and opens it for editing, so there is no
// unsaved "new" state to keep track of.
void UploadConfigDialog::_add_server() {
    SettingsRecord server = {{"name", "New Server"}, {"type", "sftp"},   {"host", ""},
                             {"port", 22},           {"username", ""},   {"password", ""},
                             {"key_path", ""},       {"remote_dir", ""}, {"url_prefix", ""}};
    // The lambda captures by reference, so the id the store puts into `server` can be read from it
    // below.
    const bool written = _write([&] { store_add_server(_settings, server); });
    _refresh_list();
    // The copy holds the new server even when the file could not be written.
    const QString id = QString::fromStdString(json_string(server, "id"));
    // Making the row current raises currentRowChanged, and that loads the new server into the
    // form. An empty id selects nothing, since it would match rows whose records have no id.
    for (int row = 0; row < server_list->count(); ++row)
        if (!id.isEmpty() && server_list->item(row)->data(Qt::UserRole).toString() == id)
            server_list->setCurrentRow(row);
    if (written) emit servers_changed();
}

void UploadConfigDialog::_remove_server() {
    const QListWidgetItem* item = server_list->currentItem();
    if (!item) return;
    // The id is copied out here because _refresh_list deletes the item.
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    const bool written = _write([&] { store_remove_server(_settings, id); });
    _refresh_list();
    // With no server under edit, Save returns at once. Otherwise it would bring the removed server
    // back, because the store appends a record whose id it cannot find. The fields still show the
    // old values.
    _editing_id.reset();
    if (written) emit servers_changed();
}

// Writes the right-hand side back under _editing_id, whichever row is current in the list. Does
// nothing while no server has been loaded.
void UploadConfigDialog::_save_server() {
    if (!_editing_id) return;
    const SettingsRecord* stored = find_server(_settings, *_editing_id);
    // A type is unknown when no form was built for it. If the record is no longer in the copy, the
    // save goes the normal way and builds it from the form.
    const bool unknown_type = stored && !_forms.count(json_string(*stored, "type", "sftp"));
    QString name = name_field->text().trimmed();
    if (name.isEmpty()) name = QStringLiteral("Unnamed");

    SettingsRecord server;
    // With an unknown type the box still shows an earlier selection, so its value says nothing
    // about this server until the user picks a type. From then on the form's values replace the
    // record.
    if (unknown_type && !_type_chosen) {
        // A record this version cannot edit (from a newer one, say) keeps all it holds.
        server = *stored;
        server["name"] = name.toStdString();
    } else {
        // The record is built anew: a key of the stored one survives only if get_config returns
        // it. The form's keys go in last, so they win over the two set here.
        server = {{"id", *_editing_id}, {"name", name.toStdString()}};
        const SettingsRecord config = _current_form()->get_config();
        for (auto key = config.begin(); key != config.end(); ++key)
            server[key.key()] = key.value();
    }
    const bool written = _write([&] { store_save_active_server(_settings, server); });
    _refresh_list();
    // _write has already told the user about the failure. The list was refreshed all the same,
    // since the copy keeps the change.
    if (!written) return;
    // Emitted before the message box, which blocks until it is closed, so listeners do not have to
    // wait for the user.
    emit servers_changed();
    QMessageBox::information(this, QStringLiteral("Saved"),
                             QStringLiteral("Server \"%1\" saved and set as active.").arg(name));
}

// Falls back to the first form in key order when the box holds no known type. That needs at least
// one entry in TYPE_LABELS, since an empty map has no first form.
ServerForm* UploadConfigDialog::_current_form() const {
    const auto it = _forms.find(type_box->currentData().toString().toStdString());
    return it != _forms.end() ? it->second : _forms.begin()->second;
}

void UploadConfigDialog::_test_connection() {
    if (_testing) return;
    // The fields are read here, on the user-interface thread, because the worker must not touch
    // widgets. The thread gets copies, so it does not depend on this function or the dialog
    // staying alive.
    const ServerRecord record = _current_form()->get_config();
    const QByteArray png = connection_test_png();
    // Set before the thread starts, so the result cannot arrive before the state it is meant to
    // end.
    _set_testing(true);
    const QPointer<UploadConfigDialog> self(this);
    try {
        std::thread([record, png, self] {
            run_worker_guarded(QStringLiteral("connection test"), [&] {
                const UploadResult result = upload(record, png, "png");
                // The call is posted to the application object, not to the dialog, because the
                // dialog may be deleted during the upload. The application lives on the
                // user-interface thread, so the queued lambda runs there.
                if (QCoreApplication* app = QCoreApplication::instance())
                    // Read on the user-interface thread only; the dialog may be gone by then.
                    QMetaObject::invokeMethod(
                        app,
                        [self, result] {
                            // The QPointer turns null when the dialog is destroyed. Checking it on
                            // the thread that destroys the dialog leaves no gap between the check
                            // and the call.
                            if (self) self->_on_test_done(result);
                        },
                        Qt::QueuedConnection);
            });
        }).detach();
    } catch (const std::system_error& error) {
        // std::thread throws when no thread can be started, and then no result will ever be
        // queued. Reporting the failure here is what ends the testing state and enables the panels
        // again.
        qCWarning(lc_kestrova).noquote()
            << "Connection test could not start" << describe_exception(error);
        UploadResult failed;
        failed.error = std::string("Could not start the test: ") + error.what();
        _on_test_done(failed);
    }
}

// Ends every test that reports a result, whether it came from the worker or from a thread that
// failed to start. Must run on the user-interface thread.
void UploadConfigDialog::_on_test_done(const UploadResult& result) {
    // Comes before the visibility check, so a dialog that was hidden meanwhile does not stay
    // disabled.
    _set_testing(false);
    // Closed while the test ran: the answer has no one left to tell.
    if (!isVisible()) return;
    if (result.success) {
        QMessageBox::information(this, QStringLiteral("Success"),
                                 QStringLiteral("Connection successful!\nTest URL: ") +
                                     QString::fromStdString(result.url) +
                                     QStringLiteral("\nTime: ") +
                                     QString::number(result.elapsed_ms) + QStringLiteral("ms"));
    } else {
        QMessageBox::warning(this, QStringLiteral("Failed"),
                             QStringLiteral("Connection failed:\n") +
                                 QString::fromStdString(result.error));
    }
}

// Disabling both panels keeps the server and its values fixed while they are being tested. The
// dialog itself stays enabled and can be closed, which is why _on_test_done checks for visibility.
void UploadConfigDialog::_set_testing(bool testing) {
    _testing = testing;
    _left_panel->setEnabled(!testing);
    _right_panel->setEnabled(!testing);
    test_button->setText(testing ? QStringLiteral("Testing...") : QLatin1String(TEST_BUTTON_TEXT));
}

// False means only that the file was not written; _settings may already hold the change.
// Exceptions other than SettingsError pass through to the caller.
bool UploadConfigDialog::_write(const std::function<void()>& change) {
    try {
        change();
        return true;
    } catch (const SettingsError& error) {
        qCWarning(lc_kestrova).noquote()
            << "Upload settings could not be written" << describe_exception(error);
        QMessageBox::warning(this, QStringLiteral("Not Saved"),
                             QStringLiteral("The settings could not be written:\n") +
                                 QString::fromUtf8(error.what()));
        return false;
    }
}

void run_upload_config_dialog(QWidget* parent) {
    // On the heap and behind a QPointer because exec runs an event loop in which the parent can be
    // destroyed, taking the dialog with it. The pointer is then null and the delete does nothing;
    // a dialog on the stack would be destroyed twice.
    const QPointer<UploadConfigDialog> dialog = new UploadConfigDialog(parent);
    dialog->exec();
    delete dialog.data();
}

QPixmap active_marker() {
    QPixmap marker(12, 12);
    // A new pixmap has undefined content, so it is cleared before painting.
    marker.fill(Qt::transparent);
    QPainter painter(&marker);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(76, 217, 100));
    // The disc is 10 wide and starts at 1, which leaves a pixel free on each side of the 12 for
    // the smoothed edge.
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return marker;
}

QByteArray connection_test_png() {
    QImage image(2, 2, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill is what makes the picture the same each
    // time.
    image.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
