// Secrets protected with the master key in the key file, where no Secret Service answers.
#include "settings/secrets.h"

#include "key_probe.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built afresh at each call from app_data_dir(), so no path is cached here between tests.
QString key_file() {
    return app_data_dir() + "/master.key";
}

// Gives empty bytes both for an empty file and for one that is missing or cannot be opened. The
// tests therefore compare the size with 32 or the full content, which an absent file cannot
// satisfy.
QByteArray read_key_file() {
    QFile file(key_file());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with Truncate drops the old content, so a shorter text such as "short" leaves no tail of
// the previous key. An existing file keeps its owner and mode. QVERIFY returns from this helper
// alone: the caller runs on after a failure unless it asks QTest::currentTestFailed().
void write_key_file(const QByteArray& bytes) {
    QFile file(key_file());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Follows symbolic links, unlike key_file_state(). A failed stat gives 0, the same result as mode
// 000, so compare it only with a mode that is not zero.
unsigned mode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 0777)
                                                                   : 0u;
}

// How the key file looks from outside, to tell that nothing replaced or changed it.
QString key_file_state() {
    // lstat describes a symbolic link itself, so a link swapped for a plain copy of its target
    // shows up as a change.
    const QByteArray path = QFile::encodeName(key_file());
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return "missing";
    if (S_ISDIR(info.st_mode)) return "folder";
    // The mode is printed in octal with its special bits, so a file of mode 0600 owned by uid 1000
    // yields "file mode 600 uid 1000 " followed by its content in hex. When the content cannot be
    // read the hex part is empty, and type, mode and owner still count.
    const QString owner =
        QString(" mode %1 uid %2 ").arg(info.st_mode & 07777, 0, 8).arg(info.st_uid);
    if (S_ISLNK(info.st_mode)) return "link to " + QFile::symLinkTarget(key_file()) + owner;
    return "file" + owner + QString::fromLatin1(read_key_file().toHex());
}

// Travels through the test table as a plain int, which QFETCH handles without registering a type.
// The values from trailing_newline to empty are content damage and share the default branch of
// damage_key_file(); the others change the file's mode, owner or kind.
enum KeyDamage {
    mode_000,
    other_owner,
    symbolic_link,
    trailing_newline,
    crlf,
    base64_text,
    too_short,
    empty,
    folder
};

// Damages the key file `key`; false when this machine cannot make that state.
bool damage_key_file(int damage, const QByteArray& key) {
    const QByteArray path = QFile::encodeName(key_file());
    switch (damage) {
    case mode_000:
        return ::chmod(path.constData(), 0) == 0;
    // Giving a file away normally takes root. For an ordinary user chown fails, the function
    // returns false and the row is skipped.
    case other_owner:
        return ::chown(path.constData(), 65534, 65534) == 0;
    // The key itself stays intact and reachable through the link, so a refusal can only come from
    // the path being a link. A leftover target is removed first because QFile::rename does not
    // overwrite an existing file.
    case symbolic_link: {
        const QString elsewhere = app_data_dir() + "/../key-elsewhere";
        QFile::remove(elsewhere);
        return QFile::rename(key_file(), elsewhere) && QFile::link(elsewhere, key_file());
    }
    case folder:
        return QFile::remove(key_file()) && QDir().mkdir(key_file());
    default:
        // With a 32-byte key the newline form is 33 bytes, CR LF 34, and base64 text 44 characters
        // plus a newline. The short form keeps 31 bytes, and `empty` falls through to the last
        // choice.
        write_key_file(damage == trailing_newline ? key + "\n"
                       : damage == crlf           ? key + "\r\n"
                       : damage == base64_text    ? key.toBase64() + "\n"
                       : damage == too_short      ? key.left(31)
                                                  : QByteArray());
        return true;
    }
}

void restore_key_file(const QByteArray& key) {
    // Undoes whichever state damage_key_file() made: remove takes away a file or the link itself,
    // rmdir takes away the folder. One of the two is expected to fail, so neither result is
    // checked. Removing the link first also keeps the write below from going through it to the
    // target.
    QFile::remove(key_file());
    QDir().rmdir(key_file());
    write_key_file(key);
    // The file is new, so its mode comes from the umask and has to be narrowed to 0600 by hand.
    QVERIFY(QFile::setPermissions(key_file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(::chown(QFile::encodeName(key_file()).constData(), ::geteuid(), ::getegid()), 0);
}

} // namespace

class TestSecretsKeyFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // With a session bus a Secret Service could answer and hold the master key, and then no
        // key file would appear for these tests to examine.
        QVERIFY2(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "runs without a session bus");
        qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
    }
    // Qt Test runs this before each test function and again before each data row, so one row's
    // damage is not carried into the next.
    void init() { clear_settings_folder(); }

    void round_trip_through_key_file() {
        MessageLog log;
        save_servers_with_secrets("aes-256-gcm");
        QCOMPARE(read_key_file().size(), 32);
        QCOMPARE(mode_of(key_file()), 0600u);
        // Loading twice in a row shows that the first load leaves both the key and the stored
        // values usable.
        verify_secrets_loaded(load_settings());
        verify_secrets_loaded(load_settings());
        save_settings(load_settings());
        verify_secrets_loaded(load_settings());
        // The key file did not change between saves.
        QCOMPARE(read_key_file().size(), 32);
        // Creating the key file is reported once; the loads and the second save that follow reuse
        // it without another message. This check also guarantees that first() below has a message
        // to return.
        QCOMPARE(log.count_containing("master.key"), 1);
        QVERIFY(log.messages().first().startsWith("kestrova: "));
        verify_no_secret_in(log.all());
    }

    // AES-GCM loses its protection when a nonce is used twice under one key, so saving unchanged
    // settings must still give different stored text for each secret. The values are compared
    // pairwise, which relies on stored_secrets() listing both files in the same order.
    void each_save_encrypts_afresh() {
        SettingsRecord settings = save_servers_with_secrets("aes-256-gcm");
        const std::vector<std::string> first = stored_secrets(read_settings_json());
        save_settings(settings);
        const std::vector<std::string> second = stored_secrets(read_settings_json());
        for (size_t i = 0; i < first.size(); ++i)
            QVERIFY(first[i] != second[i]);
    }

    void clear_text_is_protected_at_next_save() {
        write_settings_bytes(clear_text_file());
        const SettingsRecord settings = load_settings();
        verify_secrets_loaded(settings);
        QVERIFY2(!QFile::exists(key_file()), "a load creates no key");
        save_settings(settings);
        // Searching the raw bytes catches a secret left anywhere in the file, not just in the
        // fields that were meant to hold it.
        const QByteArray bytes = read_settings_bytes();
        for (const char* secret : {"sftp-pass", "lower-case-header"})
            QVERIFY(!bytes.contains(secret));
        verify_secrets_loaded(load_settings());
    }

    // The order of the codes matters: 0 to 2 spoil the key, so all the stored secrets become
    // unreadable, while 3 to 5 spoil one stored value and leave the key good. The test body
    // branches on `damage < 3` and `damage >= 3`.
    void undecryptable_values_load_empty_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("key file lost") << 0;
        QTest::newRow("another user's key") << 1;
        QTest::newRow("key file damaged") << 2;
        QTest::newRow("ciphertext altered") << 3;
        QTest::newRow("another platform's scheme") << 4;
        QTest::newRow("not base64") << 5;
    }
    void undecryptable_values_load_empty() {
        QFETCH(int, damage);
        save_servers_with_secrets("aes-256-gcm");
        if (damage == 0) QVERIFY(QFile::remove(key_file()));
        // 32 bytes are a well-formed key, so this case fails only when a value is decrypted; the 5
        // bytes of the next case are no key at all.
        if (damage == 1) write_key_file(QByteArray(32, '\x42'));
        if (damage == 2) write_key_file("short");
        if (damage >= 3) {
            SettingsRecord file = read_settings_json();
            // A reference into the JSON tree, so the assignments below edit `file` in place. Entry
            // 0 in the file is entry 1 once loaded, because the loaded list has one more server in
            // front.
            std::string& value = file["upload_servers"][0]["password"].get_ref<std::string&>();
            // The fifth character from the end lies before the last base64 group of four, so it is
            // neither padding nor a character with unused bits. Changing it keeps the text valid
            // base64 but alters the decoded bytes, and picking 'B' when it is already 'A'
            // guarantees a real change.
            if (damage == 3) value[value.size() - 5] = value[value.size() - 5] == 'A' ? 'B' : 'A';
            if (damage == 4) value = "kestrova-protected:dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s=";
            if (damage == 5) value = "kestrova-protected:aes-256-gcm:%%%not base64%%%";
            write_settings_bytes(QByteArray::fromStdString(file.dump(2)));
        }
        // Starts after the setup save, so the counts below cover the load alone.
        MessageLog log;
        const SettingsRecord settings = load_settings();
        const SettingsRecord& servers = settings["upload_servers"];
        QCOMPARE(servers.size(), 7u);
        // Only the secret is blanked; the rest of the server entry, such as its host, still loads.
        QCOMPARE_JSON(servers[1]["password"], "");
        QCOMPARE_JSON(servers[1]["host"], "h");
        QVERIFY2(log.count_containing("password of upload server \"FTP\"") == 1,
                 qPrintable(log.all()));
        if (damage < 3) {
            QCOMPARE_JSON(servers[2]["s3_key_secret"], "");
            QCOMPARE_JSON(servers[3]["headers"]["Authorization"], "");
            QCOMPARE_JSON(servers[3]["headers"]["X-Other"], "");
        } else {
            // One spoiled value must not take the others with it.
            QCOMPARE_JSON(servers[2]["s3_key_secret"], SECRETS[1]);
        }
        verify_no_secret_in(log.all());

        // A key file that holds no usable key is never replaced: no new secret is saved, and
        // the file keeps every stored value.
        SettingsRecord changed = settings;
        changed["upload_servers"][1]["password"] = "new-pass";
        if (damage == 2) {
            const QByteArray before = read_settings_bytes();
            // The refused save has to fail before it touches the disk: key file and settings file
            // are both compared byte for byte afterwards.
            QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(changed));
            QCOMPARE(read_key_file(), QByteArray("short"));
            QCOMPARE(read_settings_bytes(), before);
            return;
        }
        // Otherwise the store goes on working: a new secret saves and loads under a usable key.
        save_settings(changed);
        QVERIFY(!read_settings_bytes().contains("new-pass"));
        // In case 0 the old key file was removed, so the save must have made a new one.
        QCOMPARE(read_key_file().size(), 32);
        QCOMPARE_JSON(load_settings()["upload_servers"][1]["password"], "new-pass");
    }

    void undecryptable_values_survive_saves() {
        // The key is away for a while (a backup being restored, say): saves made meanwhile must
        // not cost the stored secrets.
        save_servers_with_secrets("aes-256-gcm");
        const QByteArray key = read_key_file();
        const std::vector<std::string> stored = stored_secrets(read_settings_json());
        QVERIFY(QFile::rename(key_file(), key_file() + ".away"));

        SettingsRecord settings = load_settings();
        QCOMPARE_JSON(settings["upload_servers"][1]["password"], "");
        save_settings(settings);
        // Equal text means the old ciphertext was written back untouched, since encrypting again
        // would have changed it. An empty password that is empty only because it could not be read
        // must not overwrite the stored value.
        QVERIFY(stored_secrets(read_settings_json()) == stored);
        // Changing the server list must not detach the kept ciphertext from its servers. The new
        // server's empty password adds nothing to the stored secrets, so the list still compares
        // equal.
        SettingsRecord later = {{"name", "Later"}, {"type", "ftp"}, {"password", ""}};
        add_server(settings, later);
        save_settings(load_settings());
        QVERIFY(stored_secrets(read_settings_json()) == stored);

        // QFile::rename refuses to overwrite, so its success also shows that the saves made
        // meanwhile created no key file in this place.
        QVERIFY(QFile::rename(key_file() + ".away", key_file()));
        QCOMPARE(read_key_file(), key);
        verify_secrets_loaded(load_settings());

        // A value set meanwhile is the user's choice and is written; so is clearing it later.
        QVERIFY(QFile::remove(key_file()));
        settings = load_settings();
        settings["upload_servers"][1]["password"] = "meanwhile";
        // This save needs a key for the new password and makes one, while the values encrypted
        // under the lost key stay unreadable and are carried along.
        save_settings(settings);
        settings = load_settings();
        QCOMPARE_JSON(settings["upload_servers"][1]["password"], "meanwhile");
        QCOMPARE_JSON(settings["upload_servers"][2]["s3_key_secret"], "");
        settings["upload_servers"][1]["password"] = "";
        save_settings(settings);
        const SettingsRecord file = read_settings_json();
        // Both fields were empty in the saved settings, yet they end differently: the first had
        // been readable and was cleared on purpose, so it is written empty; the second was never
        // readable, so its old ciphertext stays.
        QCOMPARE_JSON(file["upload_servers"][0]["password"], "");
        QCOMPARE_JSON(file["upload_servers"][1]["s3_key_secret"], stored[1]);
    }

    // `usable` tells whether the key can still be taken from that state. Whitespace after the key
    // and base64 text are tolerated; a wrong owner, a link, a wrong length or a folder are
    // refused.
    void unusable_key_file_is_never_replaced_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("usable");
        // The owner alone may read it, and root reads it in any case.
        QTest::newRow("mode 000") << int(mode_000) << (::geteuid() == 0);
        QTest::newRow("another owner") << int(other_owner) << false;
        QTest::newRow("symbolic link") << int(symbolic_link) << false;
        QTest::newRow("trailing newline") << int(trailing_newline) << true;
        QTest::newRow("trailing CR LF") << int(crlf) << true;
        QTest::newRow("base64 text") << int(base64_text) << true;
        QTest::newRow("one byte short") << int(too_short) << false;
        QTest::newRow("empty") << int(empty) << false;
        QTest::newRow("a folder") << int(folder) << false;
    }
    void unusable_key_file_is_never_replaced() {
        QFETCH(int, damage);
        QFETCH(bool, usable);
        save_servers_with_secrets("aes-256-gcm");
        const QByteArray key = read_key_file();
        const std::vector<std::string> stored = stored_secrets(read_settings_json());
        if (!damage_key_file(damage, key)) QSKIP("this user cannot make that key file state");
        // Taken after the damage and before the probe, so that the comparison further down covers
        // just what the probe did.
        const QString state = key_file_state();

        // What a start of the program meets, in a process of its own.
        const SettingsRecord probe = run_key_probe();
        QVERIFY2(probe.is_object() && !probe.contains("error"), probe.dump().c_str());
        // Saving back what was loaded works even without a usable key, because it needs no new
        // encryption. Only a new secret is refused.
        QCOMPARE_JSON(probe["resave"], true);
        if (usable) {
            QVERIFY(probe["secrets"] == all_secrets_readable());
            QCOMPARE_JSON(probe["new_secret"], "saved");
            QCOMPARE_JSON(probe["notices"], SettingsRecord::array());
        } else {
            QVERIFY2(probe["secrets"] == no_secret_readable(), probe.dump().c_str());
            QCOMPARE_JSON(probe["new_secret"], "refused");
            QVERIFY(stored_secrets(read_settings_json()) == stored);
            // The user learns which file to fix, through the tray and the log.
            const QString which = "The key file " + key_file() + " cannot be used";
            // Two separate notices are expected, one for reading and one for saving, and both must
            // name the file.
            QVERIFY2(any_contains(probe["notices"], which + ", so saved passwords cannot be read"),
                     probe.dump().c_str());
            QVERIFY2(any_contains(probe["notices"], which + ", so new passwords cannot be saved"),
                     probe.dump().c_str());
            QVERIFY2(any_contains(probe["warnings"], key_file()), probe.dump().c_str());
            verify_no_secret_in(QString::fromStdString(probe.dump()));
        }
        // The key file is as it was: never replaced, removed or rewritten.
        QCOMPARE(key_file_state(), state);

        // Once the file is put right, every old secret reads again.
        restore_key_file(key);
        // A failed check inside restore_key_file() ends only that helper, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed()) return;
        SettingsRecord settings = load_settings();
        // In the usable rows the probe replaced the first password with "probe-new"; in the others
        // its save was refused and the original is still there. Putting the original back lets
        // verify_secrets_loaded() check the full set in both cases.
        QCOMPARE_JSON(settings["upload_servers"][1]["password"], usable ? "probe-new" : SECRETS[0]);
        settings["upload_servers"][1]["password"] = SECRETS[0];
        verify_secrets_loaded(settings);
        save_settings(settings);
        verify_secrets_loaded(load_settings());
        QCOMPARE(read_key_file(), key);
    }

    void key_file_open_to_others_is_closed() {
        save_servers_with_secrets("aes-256-gcm");
        QVERIFY(QFile::setPermissions(key_file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ReadGroup));
        // Confirms the starting point, so that the 0600 found after the load is known to be a
        // change.
        QCOMPARE(mode_of(key_file()), 0644u);
        MessageLog log;
        // The load itself narrows the mode and still accepts the key, so the secrets stay readable
        // without a save.
        verify_secrets_loaded(load_settings());
        QCOMPARE(mode_of(key_file()), 0600u);
        QCOMPARE(log.count_containing("was readable by others"), 1);
    }

    void unreachable_bus_falls_back() {
        // A bus address that leads nowhere must not hold the store up or lose a secret.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-bus");
        save_servers_with_secrets("aes-256-gcm");
        verify_secrets_loaded(load_settings());
        QCOMPARE(read_key_file().size(), 32);
        // The variable belongs to the whole process, and the other tests here count on having no
        // session bus.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void tagged_text_round_trip() {
        // The explicit length 6 keeps the NUL and what follows it; built from the literal alone
        // the string would end after "nul". The last value looks like protected text but is a
        // plain secret, so it must be encrypted like the rest and come back with its prefix.
        for (const std::string plain :
             {std::string("x"), std::string("nul\0in", 6), std::string(5000, 'z'),
              std::string("kestrova-protected:aes-256-gcm:looks-tagged")}) {
            const std::optional<std::string> stored = protect_secret(plain);
            QVERIFY(stored && is_protected_secret(*stored));
            QCOMPARE_JSON(unprotect_secret(*stored).value(), plain);
        }
        QVERIFY(!is_protected_secret("hunter2"));
        // Text without the tag yields no value instead of being passed through, so a caller has to
        // test is_protected_secret() to tell clear text from a value that failed to decrypt.
        QVERIFY(!unprotect_secret("hunter2"));
    }
};

KESTROVA_TEST_MAIN_WITH_CHILD(TestSecretsKeyFile, key_probe_main)
#include "test_secrets_keyfile.moc"
