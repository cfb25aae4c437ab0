#pragma once
// The four upload server forms of the upload server dialog, one per server type. A form turns its
// fields into a fresh upload server record (get_config) and fills its fields from one
// (load_config); it never touches the settings store, so a connection test uses unsaved values.
//
// Every field has the object name "<type>_<key>" ("sftp_host", "s3_region", "ftp_use_tls"); the
// HTTP form's Auth Header is "http_auth_header" and its note on kept headers "http_kept_headers".

#include "dialogs/server_form_values.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

class ServerForm : public QWidget {
    Q_OBJECT
public:
    ServerForm(const char* type, QWidget* parent);

    const char* type() const { return _type; }
    // A new record of this form's type: `type` and every key of the type, no `name`, no `id`.
    virtual ServerRecord get_config() const;
    // Sets every field from `record`, the form's default for an absent key.
    virtual void load_config(const ServerRecord& record);
    // Lets go of what the form keeps of the last loaded record beyond its visible fields, so that
    // nothing of one server reaches another server's record.
    virtual void forget_loaded_record() {}

protected:
    enum class Trim { yes, no };
    // A line edit row writing `key`; `start` is both its start value and its load default, and is
    // also written when the trimmed text is empty and `start` is not.
    QLineEdit* add_text(const QString& label, const char* key, const QString& placeholder,
                        Trim trim = Trim::yes, const QString& start = {});
    QLineEdit* add_secret(const QString& label, const char* key, const QString& placeholder);
    QSpinBox* add_port(int default_port);
    QCheckBox* add_check(const QString& text, const char* key);
    QFormLayout* form_layout() const { return _layout; }
    QString field_name(const char* key) const;

private:
    struct Field {
        const char* key = nullptr;
        QLineEdit* text = nullptr;
        QSpinBox* port = nullptr;
        QCheckBox* check = nullptr;
        Trim trim = Trim::yes;
        QString start;
        int default_port = 0;
    };
    const char* _type;
    QFormLayout* _layout;
    std::vector<Field> _fields;
};

class ServerFormSFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormSFTP(QWidget* parent = nullptr);
};

class ServerFormFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormFTP(QWidget* parent = nullptr);
};

class ServerFormS3 : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormS3(QWidget* parent = nullptr);
};

// Shows only the "Authorization" header. The other headers of the loaded record are kept and
// written back unchanged, and a line under the Auth Header row says how many there are.
class ServerFormHTTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormHTTP(QWidget* parent = nullptr);

    ServerRecord get_config() const override;
    void load_config(const ServerRecord& record) override;
    void forget_loaded_record() override;

private:
    void _show_kept_count();

    QLineEdit* _auth = nullptr;
    QLabel* _kept_note = nullptr;
    HttpHeaders _loaded; // the headers of the last loaded record
};

// The server types in the order of the type box and the form pages, with their labels and forms.
struct ServerTypeEntry {
    const char* type;
    const char* label;
    ServerForm* (*make_form)(QWidget* parent);
};
extern const std::vector<ServerTypeEntry> TYPE_LABELS;

// The label of `type`, or "Unknown" for a type the dialog has no form for.
QString type_label(const std::string& type);
