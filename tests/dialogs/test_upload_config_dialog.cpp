// The upload server dialog on the offscreen platform, against a real settings file in the test's
// own APPDATA: the forms' records, the list, Add, Remove, Save, secrets and unknown types.
#include "dialogs/modal_watch.h"
#include "dialogs/server_forms.h"
#include "dialogs/upload_config_dialog.h"
#include "dialogs/upload_dialog_support.h"
#include "settings/secrets.h"
#include "settings/settings_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

// Tests the upload server dialog and its forms by the records they produce, with no server to talk
// to. The first tests drive single forms through load_config and get_config; the others work the
// dialog's widgets and then look at the settings. Two lookups keep apart what is on disk and what
// the program sees: stored_server reads the file as written, loaded_server goes through
// load_settings. Tests that need existing servers plant them with write_servers before they build
// the dialog, and ModalWatch collects the boxes that Add, Save and the connection test open.
Q_DECLARE_METATYPE(SettingsRecord)

namespace {

using namespace upload_dialog_test;

// Comparing records as JSON text lets a failing QCOMPARE print both sides. It also makes the order
// of keys count, since these records keep the order of insertion. A string comes out with its
// quotes, hence expectations such as "\"Box\"".
QString dump(const SettingsRecord& value) {
    return QString::fromStdString(value.dump());
}

// Builds the form through the table entry for the type, without a parent, so the returned pointer
// owns it. An unknown type gives null.
std::unique_ptr<ServerForm> make_form(const QString& type) {
    for (const ServerTypeEntry& entry : TYPE_LABELS)
        if (type == QLatin1String(entry.type))
            return std::unique_ptr<ServerForm>(entry.make_form(nullptr));
    return nullptr;
}

// The stored record with `id` in the settings file as written, secrets in their protected form.
SettingsRecord stored_server(const std::string& id) {
    const SettingsRecord settings = read_settings_json();
    for (const SettingsRecord& server : settings["upload_servers"])
        if (json_string(server, "id") == id) return server;
    // nullptr becomes a JSON null record, which the tests detect with is_null().
    return nullptr;
}

// The same lookup through load_settings, which returns secrets in plain text and also knows the
// built-in server that the file does not hold.
SettingsRecord loaded_server(const std::string& id) {
    const SettingsRecord settings = load_settings();
    for (const SettingsRecord& server : settings["upload_servers"])
        if (json_string(server, "id") == id) return server;
    return nullptr;
}

// Writes the file directly instead of through save_settings. That lets a test plant content such
// as a plain-text password, an unknown type or a secret that cannot be decrypted here.
void write_servers(const SettingsRecord& servers, const char* active) {
    SettingsRecord settings = SettingsRecord::object();
    settings["upload_servers"] = servers;
    settings["active_server_id"] = active;
    write_settings_bytes(QByteArray::fromStdString(settings.dump(2)));
}

// Changing the current row is what loads a server into the fields, as a click in the list would.
// Qt reports a change only, so choosing the row that is already current loads nothing again.
void select(UploadConfigDialog& dialog, const QString& id) {
    dialog.server_list->setCurrentRow(row_of(dialog, id));
}

// Keys in stored order, so a comparison also checks where each key stands.
QStringList keys_of(const SettingsRecord& record) {
    QStringList keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

class TestUploadConfigDialog : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and each data row, so no server saved by one is found by
    // the next.
    void init() { clear_settings_folder(); }

    void forms_round_trip_data();
    void forms_round_trip();
    void forms_start_values_and_masks();
    void http_form_keeps_other_headers();

    void opens_with_the_builtin_entry_marked();
    void add_save_and_remove_write_the_file();
    void a_type_change_replaces_the_keys();
    void secrets_are_stored_protected();
    void an_undecryptable_secret_survives_a_save();
    void kept_headers_stay_with_their_server();
    void builtin_entry_comes_back_unchanged();
    void an_unknown_type_keeps_its_keys();
    void test_of_an_http_form_without_url_fails();
    void a_failed_write_is_shown();
};

// Each row pairs an input record with the complete record the form must write. The expected side
// lists each key of the type even where the input lacks it, and never id or name, which the form
// leaves to the dialog.
void TestUploadConfigDialog::forms_round_trip_data() {
    QTest::addColumn<QString>("type");
    // Works as a column type because of the Q_DECLARE_METATYPE at the top.
    QTest::addColumn<SettingsRecord>("record");
    QTest::addColumn<SettingsRecord>("expected");
    const auto j = [](const char* text) { return SettingsRecord::parse(text); };

    // Surrounding spaces are dropped everywhere but in the password, where they may belong to the
    // secret: "  h.example " becomes "h.example", while "  p w " stays as it is.
    QTest::newRow("sftp trimmed, password as typed")
        << "sftp" << j(R"({"id":"a","name":"n","type":"sftp","host":"  h.example ","port":2222,
               "username":" root ","password":"  p w ","key_path":" ~/.ssh/k ",
               "remote_dir":" /srv/www ","url_prefix":" https://h.example/s "})")
        << j(R"({"type":"sftp","host":"h.example","port":2222,"username":"root",
               "password":"  p w ","key_path":"~/.ssh/k","remote_dir":"/srv/www",
               "url_prefix":"https://h.example/s"})");
    QTest::newRow("sftp defaults")
        << "sftp" << j(R"({})")
        << j(R"({"type":"sftp","host":"","port":22,"username":"","password":"","key_path":"",
               "remote_dir":"","url_prefix":""})");
    // A port given as text is accepted after trimming, so " 2200 " is written back as the number
    // 2200.
    QTest::newRow("port as decimal text")
        << "sftp" << j(R"({"port":" 2200 "})")
        << j(R"({"type":"sftp","host":"","port":2200,"username":"","password":"","key_path":"",
               "remote_dir":"","url_prefix":""})");
    // Text that is no number falls back to the default of the type, 21 for FTP, and not to 0.
    QTest::newRow("port text that is no number")
        << "ftp" << j(R"({"port":"ftp"})")
        << j(R"({"type":"ftp","host":"","port":21,"username":"","password":"","use_tls":false,
               "remote_dir":"","url_prefix":""})");
    // 70000 lies above 65535, the highest port. The value is replaced by the default 21 and not
    // cut down to the nearest valid port.
    QTest::newRow("port out of range")
        << "ftp" << j(R"({"port":70000,"use_tls":true,"password":" x "})")
        << j(R"({"type":"ftp","host":"","port":21,"username":"","password":" x ","use_tls":true,
               "remote_dir":"","url_prefix":""})");
    // Nothing is converted from a wrong type: the number 5 is no host, the text "yes" does not
    // switch TLS on, and a list is no port.
    QTest::newRow("wrong value types give the defaults")
        << "ftp" << j(R"({"host":5,"use_tls":"yes","port":[1]})")
        << j(R"({"type":"ftp","host":"","port":21,"username":"","password":"","use_tls":false,
               "remote_dir":"","url_prefix":""})");
    // A region of spaces is empty after trimming and so becomes "auto". The key secret keeps its
    // spaces like a password, and the slashes of the prefix are left alone.
    QTest::newRow("s3 empty region is auto")
        << "s3" << j(R"({"endpoint_url":" http://e ","region":"  ","bucket":" b ","s3_key_id":" k ",
               "s3_key_secret":" s ","prefix":" /p/ ","url_prefix":" https://u "})")
        << j(R"({"type":"s3","endpoint_url":"http://e","region":"auto","bucket":"b",
               "s3_key_id":"k","s3_key_secret":" s ","prefix":"/p/","url_prefix":"https://u"})");
    QTest::newRow("s3 absent region is auto, a given one trimmed")
        << "s3" << j(R"({"region":" eu-west-1 "})")
        << j(R"({"type":"s3","endpoint_url":"","region":"eu-west-1","bucket":"","s3_key_id":"",
               "s3_key_secret":"","prefix":"","url_prefix":""})");
    // Unlike the password fields, the authorization value is trimmed. A field name of one space
    // counts as empty and becomes "file".
    QTest::newRow("http auth header trimmed, empty field name is file")
        << "http"
        << j(R"({"upload_url":" https://a/up ","field_name":" ","headers":{"Authorization":
               "  Bearer t  "},"response_url_key":" url ","url_prefix":" https://a/f "})")
        << j(R"({"type":"http","upload_url":"https://a/up","field_name":"file",
               "headers":{"Authorization":"Bearer t"},"response_url_key":"url",
               "url_prefix":"https://a/f"})");
    QTest::newRow("http without headers")
        << "http" << j(R"({"field_name":"image"})")
        << j(R"({"type":"http","upload_url":"","field_name":"image","headers":{},
               "response_url_key":"","url_prefix":""})");
    // A header of spaces only is left out altogether, so the result is an empty object and not an
    // Authorization key with an empty value.
    QTest::newRow("http blank auth header gives no header")
        << "http" << j(R"({"headers":{"Authorization":"   "}})")
        << j(R"({"type":"http","upload_url":"","field_name":"file","headers":{},
               "response_url_key":"","url_prefix":""})");
    // The header is recognised in lower case and keeps that spelling. It is written first although
    // the input has X-Api-Key before it, and the other headers follow in their own order.
    QTest::newRow("http other headers kept, auth in any spelling")
        << "http" << j(R"({"headers":{"X-Api-Key":"k1","authorization":"Basic x","X-B":"2"}})")
        << j(R"({"type":"http","upload_url":"","field_name":"file",
               "headers":{"authorization":"Basic x","X-Api-Key":"k1","X-B":"2"},
               "response_url_key":"","url_prefix":""})");
}

void TestUploadConfigDialog::forms_round_trip() {
    QFETCH(QString, type);
    QFETCH(SettingsRecord, record);
    QFETCH(SettingsRecord, expected);
    std::unique_ptr<ServerForm> form = make_form(type);
    QVERIFY(form);
    form->load_config(record);
    QCOMPARE(dump(form->get_config()), dump(expected));
    // Loading what the form wrote gives the same record again.
    std::unique_ptr<ServerForm> again = make_form(type);
    // The second pass uses a new form, so a value remembered by the first one cannot hide a key
    // missing from the written record.
    again->load_config(form->get_config());
    QCOMPARE(dump(again->get_config()), dump(expected));
}

void TestUploadConfigDialog::forms_start_values_and_masks() {
    const auto j = [](const char* text) { return SettingsRecord::parse(text); };
    // What a form gives before anything is loaded. The sftp entry equals the "sftp defaults" row
    // above, so an untouched form and one loaded with an empty record agree.
    const std::vector<std::pair<const char*, SettingsRecord>> start = {
        {"sftp", j(R"({"type":"sftp","host":"","port":22,"username":"","password":"",
                      "key_path":"","remote_dir":"","url_prefix":""})")},
        {"ftp", j(R"({"type":"ftp","host":"","port":21,"username":"","password":"",
                     "use_tls":false,"remote_dir":"","url_prefix":""})")},
        {"s3", j(R"({"type":"s3","endpoint_url":"","region":"auto","bucket":"","s3_key_id":"",
                    "s3_key_secret":"","prefix":"","url_prefix":""})")},
        {"http", j(R"({"type":"http","upload_url":"","field_name":"file","headers":{},
                      "response_url_key":"","url_prefix":""})")}};
    for (const auto& [type, expected] : start)
        QCOMPARE(dump(make_form(type)->get_config()), dump(expected));

    // Exactly the secret fields are masked.
    const QStringList masked = {"sftp_password", "ftp_password", "s3_s3_key_secret",
                                "http_auth_header"};
    // The comparison works in both directions: an unmasked secret fails, and so does a masked
    // ordinary field. A spin box contains a line edit of its own, which findChildren also returns;
    // its name is not in the list, so it has to be unmasked.
    for (const ServerTypeEntry& entry : TYPE_LABELS) {
        std::unique_ptr<ServerForm> form(entry.make_form(nullptr));
        for (QLineEdit* edit : form->findChildren<QLineEdit*>())
            QCOMPARE(edit->echoMode() == QLineEdit::Password, masked.contains(edit->objectName()));
    }
    // The typed value is what the form writes: untrimmed for a password, trimmed otherwise.
    std::unique_ptr<ServerForm> sftp = make_form("sftp");
    QVERIFY(fill(sftp.get(), {{"sftp_host", " 10.0.0.1 "}, {"sftp_password", " pw "}}));
    QCOMPARE(dump(sftp->get_config()["host"]), QStringLiteral("\"10.0.0.1\""));
    QCOMPARE(dump(sftp->get_config()["password"]), QStringLiteral("\" pw \""));
}

void TestUploadConfigDialog::http_form_keeps_other_headers() {
    ServerFormHTTP form;
    auto* note = form.findChild<QLabel*>("http_kept_headers");
    QVERIFY(note);
    // The form is never shown here, so isVisible() would be false in any case. isHidden() tells
    // whether the label itself was hidden.
    QVERIFY(note->isHidden());
    // Authorization has a field of its own and is not counted, so two headers give a count of 1
    // here. The next record has two others, which gives 2 and the plural.
    form.load_config(SettingsRecord::parse(R"({"headers":{"X-Api-Key":"k","Authorization":"t"}})"));
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QStringLiteral("+ 1 other header kept"));
    form.load_config(SettingsRecord::parse(R"({"headers":{"A":"1","B":"2"}})"));
    QCOMPARE(note->text(), QStringLiteral("+ 2 other headers kept"));
    // Must drop the headers themselves and not just the note. The last record had no
    // Authorization, so nothing is left and the form writes an empty object.
    form.forget_loaded_record();
    QVERIFY(note->isHidden());
    QCOMPARE(dump(form.get_config()["headers"]), QStringLiteral("{}"));
}

void TestUploadConfigDialog::opens_with_the_builtin_entry_marked() {
    UploadConfigDialog dialog;
    // Opening the window loads no server, also once it has the focus.
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Upload Settings"));
    QCOMPARE(dialog.minimumSize(), QSize(600, 520));
    QCOMPARE(dialog.styleSheet(), UploadConfigDialog::DARK_STYLE);
    QVERIFY(!dialog.windowIcon().isNull());
    // With an empty settings folder the list holds just the built-in server, which is then the
    // active one and carries the marker icon.
    QCOMPARE(dialog.server_list->count(), 1);
    QCOMPARE(dialog.server_list->item(0)->text(),
             QStringLiteral("Kestrova Cloud\nCustom HTTP API"));
    QVERIFY(!dialog.server_list->item(0)->icon().isNull());
    // A Qt item view that gets the focus without a current item makes its first item current,
    // which would load that server. That is why this is checked after the window became active.
    QCOMPARE(dialog.server_list->currentRow(), -1);
    QVERIFY(!dialog._editing_id);
    QCOMPARE(dialog.type_box->currentText(), QStringLiteral("SFTP / SSH"));
    QStringList labels;
    for (int i = 0; i < dialog.type_box->count(); ++i)
        labels << dialog.type_box->itemText(i) + "=" + dialog.type_box->itemData(i).toString();
    // Each entry shows its label and carries the record's type as data. The order matters as well,
    // since the index of the box also selects the form.
    QCOMPARE(labels, (QStringList{"SFTP / SSH=sftp", "FTP=ftp", "S3 / Cloudflare R2=s3",
                                  "Custom HTTP API=http"}));
    // The type box shows the form with the same index.
    dialog.type_box->setCurrentIndex(2);
    QCOMPARE(dialog.form_stack->currentWidget()->objectName(), QStringLiteral("form_s3"));
    // The style sheet's special rules find their widgets.
    QCOMPARE(dialog.add_button->objectName(), QStringLiteral("primary"));
    QCOMPARE(dialog.save_button->objectName(), QStringLiteral("primary"));
    QCOMPARE(dialog.remove_button->objectName(), QStringLiteral("danger"));
    auto* separator = dialog.findChild<QFrame*>("separator");
    QVERIFY(separator);
    QCOMPARE(separator->maximumWidth(), 1);

    // The marker: a green disc inside a transparent edge.
    const QImage marker = active_marker().toImage();
    QCOMPARE(marker.size(), QSize(12, 12));
    // (0, 0) is a corner outside the disc, and (6, 6) lies at its middle.
    QCOMPARE(marker.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(marker.pixelColor(6, 6), QColor(76, 217, 100));
}

// Follows one server from Add to Remove. The changed spy counts the writes that took effect: 1
// after Add, 2 and 3 after the two saves and 4 after Remove. The clicks that must do nothing leave
// the number as it was.
void TestUploadConfigDialog::add_save_and_remove_write_the_file() {
    UploadConfigDialog dialog;
    QSignalSpy changed(&dialog, &UploadConfigDialog::servers_changed);
    dialog.add_button->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dialog.server_list->count(), 2);
    QCOMPARE(dialog.server_list->currentRow(), 1);
    QCOMPARE(dialog.server_list->item(1)->text(), QStringLiteral("New Server\nSFTP / SSH"));
    QVERIFY(dialog.server_list->item(1)->icon().isNull());
    // Copied now because Remove clears _editing_id, and the id is still needed afterwards to show
    // that the record is gone.
    const std::string id = dialog._editing_id.value();
    QCOMPARE(int(id.size()), 8);
    QCOMPARE(dialog.name_field->text(), QStringLiteral("New Server"));
    QCOMPARE(dialog.findChild<QSpinBox*>("sftp_port")->value(), 22);
    // Already in the file before Save, and not active: the built-in server still is.
    QCOMPARE(dump(stored_server(id)),
             dump(SettingsRecord::parse(
                 R"({"name":"New Server","type":"sftp","host":"","port":22,"username":"",
                     "password":"","key_path":"","remote_dir":"","url_prefix":"","id":")" +
                 id + "\"}")));
    QCOMPARE(dump(read_settings_json()["active_server_id"]), QStringLiteral("\"kestrova\""));

    QVERIFY(fill(&dialog, {{"server_name", "  Box  "},
                           {"sftp_host", "box.example"},
                           {"sftp_port", 2222},
                           {"sftp_username", "me"}}));
    ModalWatch boxes;
    dialog.save_button->click();
    // Comparing the whole list also proves that Add opened no box and Save just one. The name
    // appears trimmed, as it is stored.
    QCOMPARE(boxes.seen(), QStringList{"Saved|Server \"Box\" saved and set as active."});
    QCOMPARE(changed.count(), 2);
    QCOMPARE(dump(read_settings_json()["active_server_id"]), dump(id));
    const SettingsRecord saved = stored_server(id);
    QCOMPARE(dump(saved["name"]), QStringLiteral("\"Box\""));
    QCOMPARE(dump(saved["host"]), QStringLiteral("\"box.example\""));
    QCOMPARE(dump(saved["port"]), QStringLiteral("2222"));
    // The marker moved to the saved server.
    QVERIFY(dialog.server_list->item(0)->icon().isNull());
    QVERIFY(!dialog.server_list->item(1)->icon().isNull());
    QCOMPARE(dialog.server_list->item(1)->text(), QStringLiteral("Box\nSFTP / SSH"));

    // An empty name is stored as "Unnamed".
    QVERIFY(fill(&dialog, {{"server_name", "   "}}));
    // No new selection is needed before this second save, because Save goes by _editing_id and not
    // by the row in the list.
    dialog.save_button->click();
    QCOMPARE(boxes.seen().last(),
             QStringLiteral("Saved|Server \"Unnamed\" saved and set as active."));
    QCOMPARE(dump(stored_server(id)["name"]), QStringLiteral("\"Unnamed\""));

    // Remove with no current row does nothing.
    QCOMPARE(dialog.server_list->currentRow(), -1);
    dialog.remove_button->click();
    QCOMPARE(dialog.server_list->count(), 2);
    QCOMPARE(changed.count(), 3);

    // Removing the active server makes the first remaining one active and unloads it.
    select(dialog, QString::fromStdString(id));
    dialog.remove_button->click();
    QCOMPARE(changed.count(), 4);
    QCOMPARE(dialog.server_list->count(), 1);
    QVERIFY(!dialog._editing_id);
    QVERIFY(stored_server(id).is_null());
    QCOMPARE(dump(read_settings_json()["active_server_id"]), QStringLiteral("\"kestrova\""));
    QVERIFY(!dialog.server_list->item(0)->icon().isNull());
    // The fields keep their values, and Save does nothing at all.
    QCOMPARE(dialog.name_field->text(), QStringLiteral("Unnamed"));
    // The raw bytes are kept so that even a rewrite with a different layout would be noticed.
    const QByteArray before = read_settings_bytes();
    // With no server loaded there is no record to write, so no box opens, no signal is sent and
    // the file stays the same. The values left in the fields must not turn into a new server.
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(read_settings_bytes(), before);
    QCOMPARE(changed.count(), 4);
}

// The planted record has the keys of the old type and a hand-written one. Both kinds have to
// disappear when the type changes, while id and name are carried over.
void TestUploadConfigDialog::a_type_change_replaces_the_keys() {
    write_servers(SettingsRecord::parse(R"([{"id":"s1","name":"Old","type":"sftp","host":"h",
        "port":22,"username":"u","password":"p","key_path":"","remote_dir":"/r",
        "url_prefix":"","comment":"hand-written"}])"),
                  "kestrova");
    UploadConfigDialog dialog;
    select(dialog, "s1");
    QCOMPARE(dialog.findChild<QLineEdit*>("sftp_host")->text(), QStringLiteral("h"));
    QVERIFY(choose_type(dialog, "s3"));
    QCOMPARE(dialog.form_stack->currentWidget()->objectName(), QStringLiteral("form_s3"));
    // Clearing the region shows that its fallback to "auto" also applies to a value typed in the
    // dialog, not just to a loaded record.
    QVERIFY(fill(&dialog, {{"s3_bucket", "shots"}, {"s3_region", ""}}));
    ModalWatch boxes;
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 1);
    const SettingsRecord saved = loaded_server("s1");
    // id, name and type come first and the keys of the S3 form follow in its own order. host, port
    // and comment are gone.
    QCOMPARE(keys_of(saved), (QStringList{"id", "name", "type", "endpoint_url", "region", "bucket",
                                          "s3_key_id", "s3_key_secret", "prefix", "url_prefix"}));
    QCOMPARE(dump(saved["type"]), QStringLiteral("\"s3\""));
    QCOMPARE(dump(saved["region"]), QStringLiteral("\"auto\""));
    QCOMPARE(dump(saved["name"]), QStringLiteral("\"Old\""));
    QCOMPARE(dialog.server_list->item(row_of(dialog, "s1"))->text(),
             QStringLiteral("Old\nS3 / Cloudflare R2"));
}

void TestUploadConfigDialog::secrets_are_stored_protected() {
    UploadConfigDialog dialog;
    dialog.add_button->click();
    // Kept because the second Add moves _editing_id on to another server.
    const std::string id = dialog._editing_id.value();
    QVERIFY(choose_type(dialog, "http"));
    QVERIFY(fill(&dialog, {{"http_upload_url", "https://up.example/u"},
                           {"http_auth_header", "Bearer sekrit-token-1"}}));
    ModalWatch boxes;
    dialog.save_button->click();
    dialog.add_button->click();
    const std::string second = dialog._editing_id.value();
    // The sftp field can be filled without choosing a type, because a new server starts as SFTP.
    QVERIFY(fill(&dialog, {{"sftp_password", "ssh-sekrit-3"}}));
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 2);

    // The search covers the whole file, so a secret copied under an unexpected key would be found
    // too.
    const QByteArray file = read_settings_bytes();
    for (const char* secret : {"sekrit-token-1", "ssh-sekrit-3"})
        QVERIFY2(!file.contains(secret), secret);
    QVERIFY(is_protected_secret(stored_server(id)["headers"]["Authorization"].get<std::string>()));
    QVERIFY(is_protected_secret(stored_server(second)["password"].get<std::string>()));
    // The way back: what was protected on disk has to be readable again after loading, or the
    // upload would have no usable credentials.
    QCOMPARE(dump(loaded_server(id)["headers"]),
             QStringLiteral(R"({"Authorization":"Bearer sekrit-token-1"})"));
    QCOMPARE(dump(loaded_server(second)["password"]), QStringLiteral("\"ssh-sekrit-3\""));
    // Neither did the log see one.
    QFile log(app_data_dir() + "/kestrova.log");
    // Both secrets contain "sekrit", so one search covers them. If there is no log, there is
    // nothing to check.
    if (log.open(QIODevice::ReadOnly)) QVERIFY(!log.readAll().contains("sekrit"));
}

// A secret that cannot be decrypted appears as an empty field. Saving that emptiness would destroy
// the stored value, so an untouched field must put the old protected text back.
void TestUploadConfigDialog::an_undecryptable_secret_survives_a_save() {
    // Protected text made for another user: it cannot be turned back here.
    const std::string foreign = encode_protected_secret("aes-256-gcm", QByteArray(48, '\x5a'));
    // One secret is a plain field and the other sits inside headers, as the two are stored at
    // different depths. X-Api-Key is planted in plain text to show that a save protects it.
    write_servers(
        SettingsRecord::array(
            {{{"id", "f1"}, {"name", "Ftp"}, {"type", "ftp"}, {"host", "h"}, {"password", foreign}},
             {{"id", "h1"},
              {"name", "Api"},
              {"type", "http"},
              {"upload_url", "https://a"},
              {"headers", {{"Authorization", foreign}, {"X-Api-Key", "k"}}}}}),
        "f1");
    UploadConfigDialog dialog;
    ModalWatch boxes;
    select(dialog, "f1");
    QCOMPARE(dialog.findChild<QLineEdit*>("ftp_password")->text(), QString());
    dialog.save_button->click();
    // Equality with the planted text shows that it was neither emptied nor protected a second
    // time.
    QCOMPARE(dump(stored_server("f1")["password"]), dump(foreign));
    select(dialog, "h1");
    QCOMPARE(dialog.findChild<QLineEdit*>("http_auth_header")->text(), QString());
    dialog.save_button->click();
    QCOMPARE(dump(stored_server("h1")["headers"]["Authorization"]), dump(foreign));
    // Every header value is stored protected; this one comes back as it was.
    QVERIFY(
        json_string(stored_server("h1")["headers"], "X-Api-Key").rfind("kestrova-protected:", 0) ==
        0);
    QCOMPARE(json_string(loaded_server("h1")["headers"], "X-Api-Key"), std::string("k"));

    // A value the user types replaces it.
    select(dialog, "f1");
    QVERIFY(fill(&dialog, {{"ftp_password", "new-pass"}}));
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 3);
    const std::string stored = stored_server("f1")["password"].get<std::string>();
    // Being different is not enough, as an empty or plain value would pass too. The next two
    // checks show that the new password is protected and can be read back.
    QVERIFY(stored != foreign);
    QVERIFY(is_protected_secret(stored));
    QCOMPARE(dump(loaded_server("f1")["password"]), QStringLiteral("\"new-pass\""));
}

// The HTTP form has no fields for headers other than Authorization and holds them in memory
// between loading and saving. They must survive a save of their own server and must not move to
// another.
void TestUploadConfigDialog::kept_headers_stay_with_their_server() {
    write_servers(SettingsRecord::parse(R"([
        {"id":"h1","name":"Api","type":"http","upload_url":"https://a",
         "headers":{"Authorization":"Bearer a","X-Api-Key":"k1"}},
        {"id":"s1","name":"Box","type":"sftp","host":"h"}])"),
                  "h1");
    UploadConfigDialog dialog;
    ModalWatch boxes;
    select(dialog, "h1");
    auto* note = dialog.findChild<QLabel*>("http_kept_headers");
    QCOMPARE(note->text(), QStringLiteral("+ 1 other header kept"));
    QVERIFY(fill(&dialog, {{"http_auth_header", "Bearer b"}}));
    dialog.save_button->click();
    QCOMPARE(dump(loaded_server("h1")["headers"]),
             QStringLiteral(R"({"Authorization":"Bearer b","X-Api-Key":"k1"})"));

    // Loading another server lets go of them: they never reach that server's record.
    select(dialog, "s1");
    QVERIFY(note->isHidden());
    // The critical path: s1 is switched to the same HTTP form that held h1's headers a moment ago,
    // and what that form gives is then written into s1.
    QVERIFY(choose_type(dialog, "http"));
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 2);
    QVERIFY(!loaded_server("s1")["headers"].contains("X-Api-Key"));
}

// The built-in server can be selected and saved like any other, but edits to it do not last.
void TestUploadConfigDialog::builtin_entry_comes_back_unchanged() {
    UploadConfigDialog dialog;
    ModalWatch boxes;
    select(dialog, "kestrova");
    QCOMPARE(dialog.type_box->currentData().toString(), QStringLiteral("http"));
    QCOMPARE(dialog.findChild<QLineEdit*>("http_auth_header")->text(), QString());
    // Its record has one header besides Authorization, which the form can show only as a count.
    QCOMPARE(dialog.findChild<QLabel*>("http_kept_headers")->text(),
             QStringLiteral("+ 1 other header kept"));
    QVERIFY(fill(&dialog, {{"server_name", "Mine now"}, {"http_upload_url", "https://x/y"}}));
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 1);
    // The file gets no record for it even after the save. Loading supplies BUILTIN_SERVER()
    // instead, so neither the new name nor the new URL is found there.
    QVERIFY(stored_server("kestrova").is_null());
    QCOMPARE(dump(loaded_server("kestrova")), dump(BUILTIN_SERVER()));
    QCOMPARE(dump(load_settings()["active_server_id"]), QStringLiteral("\"kestrova\""));
}

// The nested depth value stands for data that none of the forms could hold, so it survives only if
// the record is kept whole.
void TestUploadConfigDialog::an_unknown_type_keeps_its_keys() {
    const SettingsRecord webdav = SettingsRecord::parse(
        R"({"id":"w1","name":"Dav","type":"webdav","url":"https://dav.example","depth":{"a":1}})");
    write_servers(SettingsRecord::array({webdav, {{"id", "f1"}, {"name", "F"}, {"type", "ftp"}}}),
                  "w1");
    UploadConfigDialog dialog;
    ModalWatch boxes;
    QCOMPARE(dialog.server_list->item(row_of(dialog, "w1"))->text(),
             QStringLiteral("Dav\nUnknown"));
    // Puts the type box and a form into a known state first. The host is typed but not saved, so
    // finding it again later shows that loading w1 left the form alone.
    select(dialog, "f1");
    QVERIFY(fill(&dialog, {{"ftp_host", "kept.example"}}));
    // Its name only is loaded; the type box and the forms stay as they were.
    select(dialog, "w1");
    QCOMPARE(dialog.name_field->text(), QStringLiteral("Dav"));
    QCOMPARE(dialog.type_box->currentData().toString(), QStringLiteral("ftp"));
    QCOMPARE(dialog.findChild<QLineEdit*>("ftp_host")->text(), QStringLiteral("kept.example"));

    // Save renames it and keeps every other key.
    QVERIFY(fill(&dialog, {{"server_name", "Dav 2"}}));
    // The type box still says ftp at this point. A save that went by the box would turn the record
    // into an FTP server and lose url and depth.
    dialog.save_button->click();
    // Built from the planted record, so the comparison covers the nested value and the order of
    // keys as well as the new name.
    SettingsRecord renamed = webdav;
    renamed["name"] = "Dav 2";
    QCOMPARE(dump(stored_server("w1")), dump(renamed));
    QCOMPARE(dump(read_settings_json()["active_server_id"]), QStringLiteral("\"w1\""));

    // Only a type the user picks replaces the keys.
    select(dialog, "w1");
    // The box showed ftp, so this is a real change of type, and the next save may replace the
    // keys. url and depth then vanish, while id and name stay.
    QVERIFY(choose_type(dialog, "http"));
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(keys_of(stored_server("w1")),
             (QStringList{"id", "name", "type", "upload_url", "field_name", "headers",
                          "response_url_key", "url_prefix"}));
}

// An empty upload URL makes the connection test fail without any server, which lets the busy state
// and its end be checked here.
void TestUploadConfigDialog::test_of_an_http_form_without_url_fails() {
    UploadConfigDialog dialog;
    dialog.show();
    // Compared again at the end: testing uses the values in the fields but must not save them.
    const QByteArray before = read_settings_bytes();
    QVERIFY(choose_type(dialog, "http"));
    ModalWatch boxes;
    dialog.test_button->click();
    // The dialog is still testing when click() returns, so even this failure is not reported
    // inside the click. It arrives later, while the wait below handles events.
    QVERIFY(dialog.is_testing());
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Testing..."));
    QVERIFY(!dialog.test_button->isEnabled());
    QVERIFY(!dialog.save_button->isEnabled());
    QVERIFY(!dialog.server_list->isEnabled());
    QVERIFY(!dialog.name_field->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 10000);
    QVERIFY2(boxes.seen()[0].startsWith("Failed|Connection failed:\n"),
             qPrintable(boxes.seen()[0]));
    // The box has to be longer than its fixed part, that is, it must give some reason.
    QVERIFY(boxes.seen()[0].size() > QString("Failed|Connection failed:\n").size());
    QTRY_VERIFY(!dialog.is_testing());
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Test Connection"));
    QVERIFY(dialog.save_button->isEnabled());
    QCOMPARE(read_settings_bytes(), before);
}

void TestUploadConfigDialog::a_failed_write_is_shown() {
    // A folder where the file belongs: no save can put a file there.
    QVERIFY(QDir().mkpath(SETTINGS_PATH()));
    UploadConfigDialog dialog;
    QSignalSpy changed(&dialog, &UploadConfigDialog::servers_changed);
    ModalWatch boxes;
    dialog.add_button->click();
    // Add writes the file at once, so the failure already shows here and not first at Save.
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.seen()[0].startsWith("Not Saved|The settings could not be written:\n"),
             qPrintable(boxes.seen()[0]));
    // The dialog's copy keeps the new server, loaded, so that a later save can still write it.
    QCOMPARE(dialog.server_list->count(), 2);
    QVERIFY(dialog._editing_id);
    // The second attempt fails in the same way, which shows that Save reports a failed write too
    // instead of showing its "Saved" box.
    dialog.save_button->click();
    QCOMPARE(boxes.count(), 2);
    QVERIFY2(boxes.seen()[1].startsWith("Not Saved|"), qPrintable(boxes.seen()[1]));
    // servers_changed stands for a write that succeeded. Neither attempt wrote anything, so
    // listeners must hear nothing.
    QCOMPARE(changed.count(), 0);
    // A failed save must not clear away what stands in the file's place.
    QVERIFY(QFileInfo(SETTINGS_PATH()).isDir());
}

QTEST_MAIN(TestUploadConfigDialog)
#include "test_upload_config_dialog.moc"
