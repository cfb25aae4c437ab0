/*
 * Builds the upload server forms from a shared base that works from a list of fields. Each form's
 * constructor calls the add_ helpers, which create a row and record which key it belongs to.
 * ServerForm::get_config() and load_config() then walk that list, so a plain new field needs only
 * one more add_ call. The HTTP form adds the headers, which do not fit this scheme, by overriding
 * both. TYPE_LABELS ties each type name to its label and a function that makes its form.
 */
#include "dialogs/server_forms.h"

#include "dialogs/server_form_values.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

// `_type` keeps the pointer rather than a copy, so the string must outlive the form; the forms
// here pass literals.
ServerForm::ServerForm(const char* type, QWidget* parent)
    : QWidget(parent), _type(type), _layout(new QFormLayout(this)) {
    setObjectName(QStringLiteral("form_") + QLatin1String(type));
    _layout->setSpacing(8);
    _layout->setContentsMargins(0, 0, 0, 0);
}

QString ServerForm::field_name(const char* key) const {
    return QLatin1String(_type) + QLatin1Char('_') + QLatin1String(key);
}

// `start` has three uses: the first text shown, the fallback when a loaded record lacks the key,
// and the value written when the field is left empty. For the S3 region, clearing the field
// therefore saves "auto".
QLineEdit* ServerForm::add_text(const QString& label, const char* key, const QString& placeholder,
                                Trim trim, const QString& start) {
    auto* edit = new QLineEdit(start, this);
    edit->setObjectName(field_name(key));
    if (!placeholder.isEmpty()) edit->setPlaceholderText(placeholder);
    _layout->addRow(label, edit);
    Field field;
    field.key = key;
    field.text = edit;
    field.trim = trim;
    field.start = start;
    _fields.push_back(field);
    return edit;
}

QLineEdit* ServerForm::add_secret(const QString& label, const char* key,
                                  const QString& placeholder) {
    // Not trimmed, because a space at either end can be part of a password.
    QLineEdit* edit = add_text(label, key, placeholder, Trim::no);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The default is kept in the field as well, since load_config() needs it again for a record
// without a usable port.
QSpinBox* ServerForm::add_port(int default_port) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(field_name("port"));
    spin->setRange(1, 65535);
    spin->setValue(default_port);
    _layout->addRow(QStringLiteral("Port:"), spin);
    Field field;
    field.key = "port";
    field.port = spin;
    field.default_port = default_port;
    _fields.push_back(field);
    return spin;
}

QCheckBox* ServerForm::add_check(const QString& text, const char* key) {
    auto* check = new QCheckBox(text, this);
    check->setObjectName(field_name(key));
    _layout->addRow(QString(), check);
    Field field;
    field.key = key;
    field.check = check;
    _fields.push_back(field);
    return check;
}

// Exactly one of the three widget pointers is set in each field, and it decides the JSON type
// written: number, boolean or text. The keys follow the order of the add_ calls, as the record
// keeps insertion order.
ServerRecord ServerForm::get_config() const {
    ServerRecord record = {{"type", _type}};
    for (const Field& field : _fields) {
        if (field.port)
            record[field.key] = field.port->value();
        else if (field.check)
            record[field.key] = field.check->isChecked();
        else
            record[field.key] =
                field_text(field.text->text(), field.trim == Trim::yes, field.start);
    }
    return record;
}

// Sets every listed field, including those the record lacks, so no value of a previously loaded
// server stays behind in them.
void ServerForm::load_config(const ServerRecord& record) {
    for (const Field& field : _fields) {
        if (field.port) {
            field.port->setValue(record_port(record, field.default_port));
        } else if (field.check) {
            field.check->setChecked(json_bool(record, field.key, false));
        } else {
            field.text->setText(record_text(record, field.key, field.start));
        }
    }
}

// The order of the calls sets both the rows on screen and the order of keys in the record.
ServerFormSFTP::ServerFormSFTP(QWidget* parent) : ServerForm("sftp", parent) {
    add_text(QStringLiteral("Host:"), "host", QStringLiteral("e.g. files.example.com"));
    add_port(22);
    add_text(QStringLiteral("Username:"), "username", QStringLiteral("e.g. root"));
    add_secret(QStringLiteral("Password:"), "password",
               QStringLiteral("Leave empty if using SSH key"));
    add_text(QStringLiteral("SSH Key:"), "key_path",
             QStringLiteral("e.g. ~/.ssh/id_rsa (optional)"));
    add_text(QStringLiteral("Remote Dir:"), "remote_dir",
             QStringLiteral("e.g. /var/www/html/screenshots"));
    add_text(QStringLiteral("URL Prefix:"), "url_prefix",
             QStringLiteral("e.g. https://files.example.com/screenshots"));
}

ServerFormFTP::ServerFormFTP(QWidget* parent) : ServerForm("ftp", parent) {
    add_text(QStringLiteral("Host:"), "host", QStringLiteral("e.g. ftp.example.com"));
    add_port(21);
    add_text(QStringLiteral("Username:"), "username", {});
    add_secret(QStringLiteral("Password:"), "password", {});
    add_check(QStringLiteral("Use TLS/SSL (FTPS)"), "use_tls");
    add_text(QStringLiteral("Remote Dir:"), "remote_dir",
             QStringLiteral("e.g. /public_html/screenshots"));
    add_text(QStringLiteral("URL Prefix:"), "url_prefix",
             QStringLiteral("e.g. https://www.example.com/screenshots"));
}

ServerFormS3::ServerFormS3(QWidget* parent) : ServerForm("s3", parent) {
    add_text(QStringLiteral("Endpoint:"), "endpoint_url",
             QStringLiteral("e.g. https://0123456789abcdef.r2.cloudflarestorage.com"));
    // The placeholder shows only once the field has been emptied, as it starts out with "auto".
    add_text(QStringLiteral("Region:"), "region", QStringLiteral("auto for R2, us-east-1 for AWS"),
             Trim::yes, QStringLiteral("auto"));
    add_text(QStringLiteral("Bucket:"), "bucket", QStringLiteral("e.g. kestrovas"));
    add_text(QStringLiteral("Key ID:"), "s3_key_id", QStringLiteral("Access Key ID"));
    add_secret(QStringLiteral("Key Secret:"), "s3_key_secret", QStringLiteral("Secret Access Key"));
    add_text(QStringLiteral("Key Prefix:"), "prefix",
             QStringLiteral("e.g. kestrovas (optional subfolder)"));
    add_text(QStringLiteral("URL Prefix:"), "url_prefix",
             QStringLiteral("e.g. https://cdn.example.com/kestrovas"));
}

ServerFormHTTP::ServerFormHTTP(QWidget* parent) : ServerForm("http", parent) {
    add_text(QStringLiteral("Upload URL:"), "upload_url",
             QStringLiteral("e.g. https://api.example.com/upload"));
    add_text(QStringLiteral("Field Name:"), "field_name",
             QStringLiteral("Form field name for file"), Trim::yes, QStringLiteral("file"));

    // The Auth Header is not a plain text field: it is one entry of `headers`.
    _auth = new QLineEdit(this);
    _auth->setObjectName(field_name("auth_header"));
    _auth->setEchoMode(QLineEdit::Password);
    _auth->setPlaceholderText(QStringLiteral("e.g. Bearer your-token-here"));
    form_layout()->addRow(QStringLiteral("Auth Header:"), _auth);
    _kept_note = new QLabel(this);
    _kept_note->setObjectName(field_name("kept_headers"));
    form_layout()->addRow(QString(), _kept_note);
    // Nothing is loaded yet, so this hides the note until a record with other headers arrives.
    _show_kept_count();

    add_text(QStringLiteral("Response Key:"), "response_url_key",
             QStringLiteral("e.g. url (JSON key in response)"));
    add_text(QStringLiteral("URL Prefix:"), "url_prefix",
             QStringLiteral("Fallback if no response key"));
}

// Builds on the base record and adds `headers`, joined from the Auth Header text and the headers
// kept from the last load.
ServerRecord ServerFormHTTP::get_config() const {
    ServerRecord record = ServerForm::get_config();
    record["headers"] = join_http_headers(_loaded, _auth->text());
    // The keys in the order of the form's rows.
    ServerRecord ordered;
    // The base record has no place for `headers`, which lands at its end, so the keys are copied
    // over in row order. A field added to this form must be listed here too, or it is dropped from
    // the result.
    for (const char* key :
         {"type", "upload_url", "field_name", "headers", "response_url_key", "url_prefix"})
        ordered[key] = record[key];
    return ordered;
}

void ServerFormHTTP::load_config(const ServerRecord& record) {
    ServerForm::load_config(record);
    // Replaces the kept headers as a whole, so those of an earlier record don't mix with the new
    // ones.
    _loaded = split_http_headers(record);
    _auth->setText(QString::fromStdString(_loaded.auth_value));
    _show_kept_count();
}

// Drops the kept headers and resets the header name to "Authorization". The visible fields,
// including the Auth Header text, stay as they are.
void ServerFormHTTP::forget_loaded_record() {
    _loaded = HttpHeaders();
    _show_kept_count();
}

void ServerFormHTTP::_show_kept_count() {
    _kept_note->setText(kept_headers_note(_loaded.others.size()));
    _kept_note->setVisible(!_loaded.others.empty());
}

namespace {

// Gives every form class a creating function of the same signature, so that TYPE_LABELS can hold
// plain function pointers.
template <typename Form> ServerForm* make(QWidget* parent) {
    return new Form(parent);
}

} // namespace

// Each type name here must equal the one its form passes to ServerForm, since that name is written
// to the record and looked up by type_label().
const std::vector<ServerTypeEntry> TYPE_LABELS = {
    {"sftp", "SFTP / SSH", &make<ServerFormSFTP>},
    {"ftp", "FTP", &make<ServerFormFTP>},
    {"s3", "S3 / Cloudflare R2", &make<ServerFormS3>},
    {"http", "Custom HTTP API", &make<ServerFormHTTP>},
};

QString type_label(const std::string& type) {
    for (const ServerTypeEntry& entry : TYPE_LABELS)
        if (type == entry.type) return QLatin1String(entry.label);
    return QStringLiteral("Unknown");
}
