// "Test Connection" of the upload server dialog against the project's real servers on 127.0.0.1
// (OpenSSH, pyftpdlib plain and with explicit TLS, the S3 fixture that checks signatures, the
// HTTP fixture): the boxes and their texts, the uploaded bytes, a window that stays responsive
// and a dialog closed while its test runs.
#include "dialogs/modal_watch.h"
#include "dialogs/upload_config_dialog.h"
#include "dialogs/upload_dialog_support.h"
#include "editor/editor.h"
#include "settings/settings.h"
#include "upload/fixture_servers.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

using namespace upload_dialog_test;

// Drives the dialog's connection test end to end and judges it by the box it opens, the bytes that
// reach a server and the state of its controls. initTestCase starts the servers once, good_fields
// turns their ports and credentials into form values, and run_test types them into a dialog and
// returns the box as "title|text". The tests on timing and closing use a server that delays its
// answer, and the last test goes through the editor's own upload. Ports and the S3 credentials are
// known only after initTestCase, so no form values can be built earlier.
const QString SUCCESS_TEXT = QStringLiteral("Success|Connection successful!\nTest URL: ");
// Both prefixes join a box's title and text with a bar, the form in which ModalWatch reports a
// box. This one ends at the line break, so a longer box text carries a reason after it.
const QString FAILED_TEXT = QStringLiteral("Failed|Connection failed:\n");

// Presses "Test Connection" with the given values and returns the text of the box that answers.
QString run_test(const QString& type, const Fields& fields, int timeout_ms = 60000) {
    UploadConfigDialog dialog;
    dialog.show();
    // A missing form or field gives a text that matches neither prefix, so the calling test fails
    // and prints it. The same goes for "no box" after a timeout.
    if (!choose_type(dialog, type) || !fill(&dialog, fields)) return QStringLiteral("no form");
    // Created before the click, so that a box is noted even if it opens at once.
    ModalWatch boxes;
    dialog.test_button->click();
    QElapsedTimer waited;
    waited.start();
    // QTest::qWait keeps handling events, which a plain sleep would not, so the dialog can finish
    // its test and open the box. The loop ends at the first box or after timeout_ms.
    while (boxes.count() == 0 && waited.elapsed() < timeout_ms)
        QTest::qWait(20);
    return boxes.count() ? boxes.seen()[0] : QStringLiteral("no box");
}

} // namespace

// Qt Test uses one instance for the whole run, so the members below are state that the tests
// share. They are filled by initTestCase and only read or stopped afterwards.
class TestUploadConfigConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void success_stores_the_picture_data();
    void success_stores_the_picture();
    void failures_data();
    void failures();
    void window_stays_responsive_during_a_test();
    void closing_during_a_test_shows_nothing();
    void a_server_set_up_in_the_dialog_takes_the_next_upload();

private:
    void fixture_missing(const QString& what);
    Fields good_fields(const QString& type) const;
    static QString form_of(const QString& type);

    QString _work;
    // _slow runs the same script as _http with a delay, which gives the tests time to look at a
    // dialog that is still waiting.
    FixtureServer _http, _slow, _ftp, _ftps, _sshd, _s3;
    // _sshd_error stays empty unless the SSH server failed to start; the sftp rows then report it.
    QString _ftp_root, _sftp_root, _s3_credentials, _sshd_error;
    QJsonObject _s3_info;
};

// A failing check returns from here at once, and Qt Test then runs none of the tests. The SSH
// server is the one exception that is allowed to fail.
void TestUploadConfigConnection::initTestCase() {
    _work = fixture_work_dir();
    // The output folder serves both sides: ca.pem is named in the environment below, and
    // server.pem and server.key go to the FTPS server.
    QCOMPARE(run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), _work + "/tls"}), 0);
    qputenv("KESTROVA_CA_BUNDLE", (_work + "/tls/ca.pem").toLocal8Bit());
    _ftp_root = _work + "/ftp-root";
    // Both FTP servers share this root, so the plain and the TLS rows find their files in the same
    // shots folder.
    QVERIFY(QDir().mkpath(_ftp_root + "/shots"));
    _sftp_root = _work + "/sftp-root";
    _s3_credentials = _work + "/s3.json";
    QVERIFY(_s3.launch("s3", "s3_server.py", {"--credentials-file", _s3_credentials}));
    QVERIFY(_http.launch("http", "http_server.py", {}));
    QVERIFY(_slow.launch("http_slow", "http_server.py", {"--delay", "2"}));
    QVERIFY(_ftp.launch("ftp", "ftp_server.py",
                        {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1"}));
    QVERIFY(_ftps.launch("ftps", "ftp_server.py",
                         {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                          "--tls-cert", _work + "/tls/server.pem", "--tls-key",
                          _work + "/tls/server.key"}));
    // A failure here is kept as text instead of ending the run, so the other rows still execute.
    // The sftp rows look at port() and hand the text to fixture_missing.
    if (!_sshd.launch("sshd", "sshd_server.py",
                      {"--dir", _work + "/sshd", "--user", "shooter", "--password", "ssh-pass-1",
                       "--data-dir", _sftp_root}) ||
        !_sshd.wait_ready())
        _sshd_error = _sshd.error();
    for (FixtureServer* server : {&_http, &_slow, &_ftp, &_ftps})
        QVERIFY2(server->wait_ready(), qPrintable(server->error()));
    QVERIFY2(_s3.wait_ready(120000), qPrintable(_s3.error()));
    // Read only once the S3 server is ready. The file supplies the region, bucket, key id and
    // secret that good_fields types into the form.
    _s3_info = QJsonDocument::fromJson(read_file(_s3_credentials)).object();
    if (_sshd.port()) {
        QVERIFY(QDir().mkpath(_sftp_root + "/www"));
        // Each hex digit of Qt's flags covers one of owner, user, group and other, with read 4,
        // write 2 and execute 1, so 0x7777 grants everything to everybody. The login user may be
        // another account than the one that made the folder and must still write there. An octal
        // 0777 would be 0x1FF here, a different set of flags.
        QVERIFY(QFile::setPermissions(_sftp_root + "/www", QFileDevice::Permissions(0x7777)));
    }
}

void TestUploadConfigConnection::cleanupTestCase() {
    // Runs over all six, including an SSH server that may never have come up, so stop() has to
    // cope with that.
    for (FixtureServer* server : {&_sshd, &_s3, &_ftps, &_ftp, &_slow, &_http})
        server->stop();
}

// With CI set, a missing SSH server is a failure, so the sftp rows cannot drop out of such a run
// unnoticed; elsewhere they are skipped. QFAIL and QSKIP leave only this function, which is why
// the callers return right after calling it.
void TestUploadConfigConnection::fixture_missing(const QString& what) {
    const QString message = what + QStringLiteral(" (sshd_server.py needs root and OpenSSH)");
    if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(message));
    QSKIP(qPrintable(message));
}

void TestUploadConfigConnection::success_stores_the_picture_data() {
    QTest::addColumn<QString>("type");
    // "get" downloads the link, "file" reads the folder the server writes to, and "s3" asks the
    // fixture script for the object.
    QTest::addColumn<QString>("fetch"); // how the bytes behind the link are read back
    QTest::newRow("http") << "http"
                          << "get";
    QTest::newRow("ftp") << "ftp"
                         << "file";
    QTest::newRow("ftps") << "ftps"
                          << "file";
    QTest::newRow("sftp") << "sftp"
                          << "file";
    QTest::newRow("s3") << "s3"
                        << "s3";
}

// Values that make a test of `type` succeed; "ftps" is the FTP form with TLS.
Fields TestUploadConfigConnection::good_fields(const QString& type) const {
    const QString host = QStringLiteral("127.0.0.1");
    // The file servers have no web server in front of them: their links are only checked for their
    // shape, and the bytes are read from the folder the server writes to.
    if (type == "http")
        return {
            {"http_upload_url", QString("http://%1:%2/upload/json").arg(host).arg(_http.port())},
            {"http_response_url_key", "url"}};
    // The two differ in port and TLS switch only, so the ftps row shows that the switch alone
    // turns the same form to TLS.
    if (type == "ftp" || type == "ftps")
        return {{"ftp_host", host},
                {"ftp_port", (type == "ftps" ? _ftps : _ftp).port()},
                {"ftp_username", "shooter"},
                {"ftp_password", "ftp-pass-1"},
                {"ftp_use_tls", type == "ftps"},
                {"ftp_remote_dir", "/shots"},
                {"ftp_url_prefix", "https://files.example.test/shots"}};
    // The remote folder is a full path on this machine, unlike /shots above, which is relative to
    // the root given to the FTP server.
    if (type == "sftp")
        return {{"sftp_host", host},
                {"sftp_port", _sshd.port()},
                {"sftp_username", "shooter"},
                {"sftp_password", "ssh-pass-1"},
                {"sftp_remote_dir", _sftp_root + "/www"},
                {"sftp_url_prefix", "https://files.example.test/www"}};
    // Every type not handled above ends here, so a new type needs its own branch before this line.
    // The field names are the prefix s3_ plus the record's key, hence s3_s3_key_id for s3_key_id.
    return {{"s3_endpoint_url", QString("http://%1:%2").arg(host).arg(_s3.port())},
            {"s3_region", _s3_info.value("region").toString()},
            {"s3_bucket", _s3_info.value("bucket").toString()},
            {"s3_s3_key_id", _s3_info.value("key_id").toString()},
            {"s3_s3_key_secret", _s3_info.value("secret").toString()},
            {"s3_prefix", "tests"},
            {"s3_url_prefix", "https://s3.example.test/pub"}};
}

// The dialog has a single FTP entry, so "ftps" must be mapped before a type is chosen, while
// good_fields still needs the original name to pick port and TLS.
QString TestUploadConfigConnection::form_of(const QString& type) {
    return type == "ftps" ? QStringLiteral("ftp") : type;
}

void TestUploadConfigConnection::success_stores_the_picture() {
    QFETCH(QString, type);
    QFETCH(QString, fetch);
    if (type == "sftp" && !_sshd.port()) return fixture_missing("no sshd: " + _sshd_error);
    const QString box = run_test(form_of(type), good_fields(type));
    // Group 1 is the whole link and group 2 the file name at its end: kv_, ten lower-case letters
    // or digits, then .png, for example kv_ab12cd34ef.png. The anchors reject any further text in
    // the box.
    static const QRegularExpression shape(QStringLiteral(
        "^Success\\|Connection successful!\\nTest URL: (\\S+/(kv_[a-z0-9]{10}\\.png))"
        "\\nTime: \\d+ms$"));
    const QRegularExpressionMatch match = shape.match(box);
    QVERIFY2(match.hasMatch(), qPrintable(box));
    const QString url = match.captured(1), name = match.captured(2);

    QByteArray stored;
    if (fetch == "get") {
        const QString out = _work + "/fetched-" + name;
        // With -f curl exits with an error on an HTTP error status instead of saving the error
        // page, so 0 means that the picture itself was served.
        QCOMPARE(run_tool("curl", {"-sSf", "-o", out, url}), 0);
        stored = read_file(out);
    } else if (fetch == "file") {
        const bool sftp = type == "sftp";
        // The link has to be the configured URL prefix, a slash and the file name. The remote
        // folder is no part of it, which matters for sftp, where that folder is a long local path.
        QCOMPARE(url, QStringLiteral("https://files.example.test/%1/").arg(sftp ? "www" : "shots") +
                          name);
        stored = read_file((sftp ? _sftp_root + "/www/" : _ftp_root + "/shots/") + name);
    } else {
        // The two prefixes go to different places: "tests" becomes part of the object's key but
        // not of the link. For name N the link ends in /pub/N, while the object is fetched below
        // as tests/N.
        QCOMPARE(url, "https://s3.example.test/pub/" + name);
        const QString out = _work + "/fetched-" + name;
        QCOMPARE(run_tool("/usr/bin/python3",
                          {fixture_script("s3_server.py"), "fetch", "--credentials-file",
                           _s3_credentials, "--key", "tests/" + name, "--out", out}),
                 0);
        stored = read_file(out);
    }
    // Comparing bytes before decoding also catches a transfer that alters the file but leaves it
    // readable as a picture.
    QCOMPARE(stored, connection_test_png());
    // The picture is 2 x 2 pixels of pure red.
    const QImage image = QImage::fromData(stored, "PNG");
    QCOMPARE(image.size(), QSize(2, 2));
    // i % 2 is the column and i / 2 the row, so 0 to 3 visit (0,0), (1,0), (0,1) and (1,1).
    for (int i = 0; i < 4; ++i)
        QCOMPARE(image.pixelColor(i % 2, i / 2), QColor(255, 0, 0));
}

// Each row spoils one value of a configuration that otherwise works, so the failure can be put
// down to that value.
void TestUploadConfigConnection::failures_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // DEAD stands for a port nobody listens on
    QTest::newRow("ftp wrong password") << "ftp"
                                        << "ftp_password"
                                        << "wrong-pass";
    QTest::newRow("ftp wrong port") << "ftp"
                                    << "ftp_port"
                                    << "DEAD";
    QTest::newRow("sftp wrong password") << "sftp"
                                         << "sftp_password"
                                         << "wrong-pass";
    QTest::newRow("s3 wrong secret") << "s3"
                                     << "s3_s3_key_secret"
                                     << "wrong-secret-9";
    QTest::newRow("http wrong port") << "http"
                                     << "http_upload_url"
                                     << "http://127.0.0.1:DEAD/upload/json";
    QTest::newRow("http empty url") << "http"
                                    << "http_upload_url"
                                    << "";
}

void TestUploadConfigConnection::failures() {
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QString, value);
    if (type == "sftp" && !_sshd.port()) return fixture_missing("no sshd: " + _sshd_error);
    value.replace("DEAD", QString::number(closed_port()));
    Fields fields = good_fields(type);
    // The port turns from a number into text here, so fill has to accept both. A misspelt field
    // name would change nothing, and the row would then fail because the connection succeeds.
    for (auto& [name, old] : fields)
        if (field == QLatin1String(name)) old = value;
    const QString box = run_test(form_of(type), fields);
    qInfo().noquote() << box;
    QVERIFY2(box.startsWith(FAILED_TEXT), qPrintable(box));
    QVERIFY2(box.size() > FAILED_TEXT.size(), qPrintable(box));
    // The failure text never shows the typed secret.
    QVERIFY2(!box.contains("wrong-pass") && !box.contains("wrong-secret-9"), qPrintable(box));
}

// Needs the delayed server: with an immediate answer there would be too little time to tell a
// blocked window from a live one.
void TestUploadConfigConnection::window_stays_responsive_during_a_test() {
    UploadConfigDialog dialog;
    dialog.show();
    QVERIFY(choose_type(dialog, "http"));
    QVERIFY(fill(&dialog,
                 {{"http_upload_url", QString("http://127.0.0.1:%1/upload/json").arg(_slow.port())},
                  {"http_response_url_key", "url"}}));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Unhindered, a 10 ms timer fires about 200 times in 2 s. The 40 ticks demanded below need
    // only 0.4 s, which leaves room for a slow machine but fails if the window is frozen during
    // the wait.
    timer.start(10);
    int ticks_at_box = -1;
    QString state_at_box;
    // The handler runs while the box is open and notes the state before closing it. This shows
    // that the button has its normal label back by the time the user reads the result.
    ModalWatch boxes([&](QWidget* box) {
        ticks_at_box = ticks;
        state_at_box = dialog.test_button->text();
        ModalWatch::close(box);
    });
    dialog.test_button->click();
    // No events are handled between the click and these checks, so the dialog must enter its busy
    // state within the click itself.
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Testing..."));
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog.test_button, dialog.save_button, dialog.add_button, dialog.remove_button,
             dialog.server_list, dialog.name_field, dialog.type_box})
        QVERIFY(!control->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 30000);
    QVERIFY2(boxes.seen()[0].startsWith(SUCCESS_TEXT), qPrintable(boxes.seen()[0]));
    // The server held its answer back for 2 s; the timer kept firing meanwhile.
    QVERIFY2(ticks_at_box >= 40, qPrintable(QString::number(ticks_at_box)));
    QCOMPARE(state_at_box, QStringLiteral("Test Connection"));
    QVERIFY(dialog.save_button->isEnabled());
    QVERIFY(dialog.server_list->isEnabled());
}

// Goes through three endings: Escape in a modal run, deletion, and closing a dialog that lives on.
// One watch stays in place throughout, so a late box from any of them would appear in seen().
void TestUploadConfigConnection::closing_during_a_test_shows_nothing() {
    const QString slow_url = QString("http://127.0.0.1:%1/upload/json").arg(_slow.port());
    // Run as the callers run it, modally, and closed with Escape while the test waits.
    QPointer<UploadConfigDialog> shown;
    ModalWatch watch([&](QWidget* modal) {
        auto* dialog = qobject_cast<UploadConfigDialog*>(modal);
        // Another modal window is closed so that the test cannot hang on it; it still shows up in
        // the final comparison.
        if (!dialog) return ModalWatch::close(modal);
        shown = dialog;
        choose_type(*dialog, "http");
        fill(dialog, {{"http_upload_url", slow_url}});
        dialog->test_button->click();
        // The dialog is the timer's context object, so the key press is dropped if the dialog is
        // gone by then. 300 ms falls well inside the server's 2 s delay.
        QTimer::singleShot(300, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
    });
    // The dialog runs modally inside this call, so everything done to it has to come from the
    // handler above.
    run_upload_config_dialog(nullptr);
    QVERIFY(!shown); // disposed of once closed
    QCOMPARE(watch.seen(), QStringList{"UploadConfigDialog"});

    // A dialog deleted outright while its test runs.
    auto* dialog = new UploadConfigDialog();
    dialog->show();
    QVERIFY(choose_type(*dialog, "http"));
    QVERIFY(fill(dialog, {{"http_upload_url", slow_url}}));
    dialog->test_button->click();
    QTest::qWait(200);
    delete dialog;

    // A dialog closed but still alive when the answer arrives.
    UploadConfigDialog hidden;
    hidden.show();
    QVERIFY(choose_type(hidden, "http"));
    QVERIFY(fill(&hidden, {{"http_upload_url", slow_url}}));
    hidden.test_button->click();
    QTest::qWait(200);
    hidden.close();
    QTRY_VERIFY_WITH_TIMEOUT(!hidden.is_testing(), 30000);
    QTest::qWait(2500); // past every answer of the slow server
    // Still the one entry from the modal run: the two later dialogs were opened with show() and
    // are not modal, so a second entry could only be an unwanted box.
    QCOMPARE(watch.seen(), QStringList{"UploadConfigDialog"});
    QVERIFY(hidden.test_button->isEnabled());
}

// A first upload finds no server and opens the dialog; the server set up there is where the next
// upload goes, and its link is what the clipboard then holds.
void TestUploadConfigConnection::a_server_set_up_in_the_dialog_takes_the_next_upload() {
    SettingsRecord settings = load_settings();
    settings["active_server_id"] = "no-such-server";
    save_settings(settings);
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 90));
    QPointer<EditorWindow> editor = new EditorWindow(QPixmap::fromImage(picture));
    editor->show();
    const QString url = QString("http://127.0.0.1:%1/upload/json").arg(_http.port());
    // Save opens its own box from within click(), so this handler is entered a second time for
    // that box before the outer call closes the dialog.
    ModalWatch dialogs([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<UploadConfigDialog*>(modal)) {
            dialog->add_button->click();
            choose_type(*dialog, "http");
            fill(dialog, {{"server_name", "Fixture"},
                          {"http_upload_url", url},
                          {"http_response_url_key", "url"}});
            dialog->save_button->click();
        }
        ModalWatch::close(modal);
    });
    QSignalSpy done(editor.data(), &EditorWindow::_upload_done);
    editor->_upload();
    // The two are the server dialog and the box that confirms the save. The first upload is not
    // resumed afterwards, so no result has been signalled yet.
    QCOMPARE(dialogs.count(), 2);
    QCOMPARE(done.count(), 0);

    editor->_upload();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    // The signal's arguments are used here as success, link and message, in that order.
    QVERIFY2(done[0][0].toBool(), qPrintable(done[0][2].toString()));
    const QString link = done[0][1].toString();
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    const QString out = _work + "/editor-upload.png";
    QCOMPARE(run_tool("curl", {"-sSf", "-o", out, link}), 0);
    // The picture has one colour and PNG is lossless, so a single pixel can be compared exactly.
    QCOMPARE(QImage::fromData(read_file(out), "PNG").pixelColor(5, 5), QColor(10, 200, 90));
    editor->close();
}

QTEST_MAIN(TestUploadConfigConnection)
#include "test_upload_config_connection.moc"
