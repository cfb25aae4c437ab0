// libsecret comes first: its GDBus headers use the word "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "settings/master_key_linux.h"

#include "base/log.h"
#include "settings/new_file.h"
#include "settings/settings.h"
#include "settings/settings_notice.h"
#include "settings/warn_once.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A keyring that waits on an unlock prompt nobody answers must not hold the program forever.
constexpr std::chrono::milliseconds KEYRING_TIMEOUT{15000};
const char* const KEY_FILE_NAME = "master.key";
const char* const KEY_PURPOSE = "settings-master-key";

const SecretSchema* master_key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.kestrova.SettingsMasterKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// A cancellable that fires by itself once the time is up.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : _cancellable(g_cancellable_new()), _thread([this, timeout] {
              std::unique_lock lock(_mutex);
              if (!_done_cv.wait_for(lock, timeout, [this] { return _done; }))
                  g_cancellable_cancel(_cancellable);
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _done_cv.notify_all();
        _thread.join();
        g_object_unref(_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* get() const { return _cancellable; }

private:
    std::mutex _mutex;
    std::condition_variable _done_cv;
    bool _done = false;
    GCancellable* _cancellable;
    std::thread _thread;
};

struct KeyState {
    std::mutex mutex;
    bool keyring_failed = false; // for the rest of the process: the key must not flip mid-run
    std::optional<MasterKey> keyring_key;
    bool fallback_warned = false;
};

KeyState& state() {
    static KeyState s;
    return s;
}

bool forced_key_file() {
    return qEnvironmentVariable("KESTROVA_SECRET_BACKEND") == QLatin1String("keyfile");
}

// Only a bus that is already there: GLib would otherwise try to autolaunch one of its own.
bool session_bus_configured() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    struct stat info {};
    return stat((runtime + "/bus").constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void keyring_failure(KeyState& s, const char* what, GError* error) {
    s.keyring_failed = true;
    qCWarning(lc_kestrova).noquote()
        << QStringLiteral("The Secret Service keyring could not %1: %2")
               .arg(QLatin1String(what),
                    error ? QString::fromUtf8(error->message) : QStringLiteral("timed out"));
    if (error) g_error_free(error);
}

bool keyring_usable(KeyState& s) {
    if (s.keyring_failed || forced_key_file() || !session_bus_configured()) return false;
    static bool bus_prepared = false;
    if (bus_prepared) return true;
    Deadline deadline(KEYRING_TIMEOUT);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), &error);
    if (!bus) {
        keyring_failure(s, "be reached", error);
        return false;
    }
    // The shared session connection would otherwise end the whole program when the bus goes.
    // The reference is kept, so that libsecret gets this very connection and not a new one.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    static GDBusConnection* const kept_bus = bus;
    (void)kept_bus;
    bus_prepared = true;
    return true;
}

std::optional<MasterKey> key_from_base64(const QByteArray& text) {
    QByteArray bytes =
        QByteArray::fromBase64(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    std::optional<MasterKey> key;
    if (bytes.size() == int(MasterKey().size())) {
        key.emplace();
        std::memcpy(key->data(), bytes.constData(), key->size());
    }
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return key;
}

// found: a usable key. absent: none there, so one may be made. failed: the store could not be
// asked (the keyring only). damaged: a key is there but cannot be used; it must never be
// replaced, or every value it protected would be lost for good.
enum class Answer { found, absent, failed, damaged };

void report_unusable_key(const QString& which, const QString& why) {
    warn_once(QStringLiteral("%1 cannot be used (%2). The passwords it protects are kept as they "
                             "are until it is fixed or restored")
                  .arg(which, why));
}

// The user must learn which key to fix: the values it protects cannot be read meanwhile.
void notice_unreadable(const QString& which) {
    post_settings_notice(
        QStringLiteral("%1 cannot be used, so saved passwords cannot be read. They "
                       "are kept as they are; fix or restore it and restart "
                       "Kestrova.")
            .arg(which));
}

// ... and nothing new can be protected: a new key would leave the old values behind for good.
std::nullopt_t refuse_to_protect(const QString& which) {
    warn_once(QStringLiteral("%1 cannot be used; no new password is saved until it is fixed or "
                             "restored")
                  .arg(which));
    post_settings_notice(QStringLiteral("%1 cannot be used, so new passwords cannot be saved. Fix "
                                        "or restore it and restart Kestrova; your saved passwords "
                                        "are kept.")
                             .arg(which));
    return std::nullopt;
}

QString keyring_entry_name() {
    return QStringLiteral("The keyring entry \"Kestrova settings master key\"");
}

QByteArray key_file_path() {
    return QFile::encodeName(app_data_dir() + QLatin1Char('/') + QLatin1String(KEY_FILE_NAME));
}

QString key_file_name() {
    return QStringLiteral("The key file %1").arg(QFile::decodeName(key_file_path()));
}

Answer keyring_lookup(KeyState& s) {
    if (s.keyring_key) return Answer::found;
    Deadline deadline(KEYRING_TIMEOUT);
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(master_key_schema(), deadline.get(), &error,
                                              "purpose", KEY_PURPOSE, nullptr);
    if (error || (!text && g_cancellable_is_cancelled(deadline.get()))) {
        if (text) secret_password_free(text);
        keyring_failure(s, "be read", error);
        return Answer::failed;
    }
    if (!text) return Answer::absent;
    s.keyring_key = key_from_base64(QByteArray(text));
    secret_password_free(text);
    if (!s.keyring_key) {
        report_unusable_key(keyring_entry_name(), QStringLiteral("it holds no 32-byte key"));
        return Answer::damaged;
    }
    return Answer::found;
}

bool keyring_store(KeyState& s, const MasterKey& key) {
    QByteArray text =
        QByteArray(reinterpret_cast<const char*>(key.data()), int(key.size())).toBase64();
    Deadline deadline(KEYRING_TIMEOUT);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        master_key_schema(), SECRET_COLLECTION_DEFAULT, "Kestrova settings master key",
        text.constData(), deadline.get(), &error, "purpose", KEY_PURPOSE, nullptr);
    OPENSSL_cleanse(text.data(), size_t(text.size()));
    if (!stored || error) {
        keyring_failure(s, "store the settings master key", error);
        return false;
    }
    s.keyring_key = key;
    return true;
}

void note_key_file(KeyState& s) {
    if (s.fallback_warned) return;
    s.fallback_warned = true;
    qCWarning(lc_kestrova).noquote()
        << QStringLiteral("No Secret Service keyring is in use; the key that protects stored "
                          "passwords is kept in %1, readable by this user only")
               .arg(QFile::decodeName(key_file_path()));
}

// The key as the file holds it: its 32 bytes, and, where the content is plainly that key, the
// same followed by a line break, or its base64 text (as the keyring tool shows it).
std::optional<MasterKey> key_from_file_bytes(const QByteArray& bytes) {
    QByteArray raw = bytes;
    if (raw.size() == 34 && raw.endsWith("\r\n")) raw.chop(2);
    if (raw.size() == 33 && raw.endsWith('\n')) raw.chop(1);
    if (raw.size() == int(MasterKey().size())) {
        MasterKey key;
        std::memcpy(key.data(), raw.constData(), key.size());
        OPENSSL_cleanse(raw.data(), size_t(raw.size()));
        return key;
    }
    OPENSSL_cleanse(raw.data(), size_t(raw.size()));
    return key_from_base64(bytes);
}

// Reads the key file without following a link, and only when it belongs to this user.
Answer read_key_file(MasterKey& key) {
    const QByteArray path = key_file_path();
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const QString which = key_file_name();
    if (fd < 0) {
        if (errno == ENOENT) return Answer::absent;
        report_unusable_key(which, errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                                  : QString::fromLocal8Bit(std::strerror(errno)));
        return Answer::damaged;
    }
    struct stat info {};
    QString why;
    std::optional<MasterKey> found;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = QStringLiteral("it is not a plain file");
    } else if (info.st_uid != ::geteuid()) {
        why = QStringLiteral("it belongs to another user");
    } else {
        if (info.st_mode & 077) {
            qCWarning(lc_kestrova).noquote()
                << QStringLiteral("%1 was readable by others; it is now readable by this user only")
                       .arg(QFile::decodeName(path));
            ::fchmod(fd, 0600);
        }
        constexpr qsizetype MAX_KEY_FILE = 256;
        QByteArray bytes(MAX_KEY_FILE + 1, '\0');
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        if (got <= MAX_KEY_FILE) found = key_from_file_bytes(bytes.left(got));
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        if (!found) why = QStringLiteral("it holds no 32-byte key");
    }
    ::close(fd);
    if (!found) {
        // Every value of a load reads the key file again; the user hears of it once.
        report_unusable_key(which, why);
        return Answer::damaged;
    }
    key = *found;
    return Answer::found;
}

// Writes a new key file; a key file that is there by then (another instance's, or one that
// cannot be read) is never replaced.
std::optional<MasterKey> create_key_file(const MasterKey& key) {
    QByteArray bytes(reinterpret_cast<const char*>(key.data()), int(key.size()));
    const NewFile written = write_new_file(QFile::decodeName(key_file_path()), bytes);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (written == NewFile::written) return key;
    MasterKey existing;
    if (written == NewFile::exists && read_key_file(existing) == Answer::found) return existing;
    return std::nullopt;
}

MasterKey random_key() {
    MasterKey key;
    if (RAND_bytes(key.data(), int(key.size())) != 1) throw SettingsError("no random source");
    return key;
}

} // namespace

std::optional<MasterKey> master_key_for_protect() {
    KeyState& s = state();
    std::lock_guard lock(s.mutex);
    MasterKey file_key;
    if (keyring_usable(s)) {
        const Answer answer = keyring_lookup(s);
        if (answer == Answer::found) return s.keyring_key;
        if (answer == Answer::damaged) return refuse_to_protect(keyring_entry_name());
        if (answer == Answer::absent) {
            // A key file left by a session without a keyring moves into the keyring, so the
            // values it protected stay readable. One that cannot be read must be fixed first:
            // a new key now would leave its values behind.
            const Answer file = read_key_file(file_key);
            if (file == Answer::damaged) return refuse_to_protect(key_file_name());
            const MasterKey key = file == Answer::found ? file_key : random_key();
            if (keyring_store(s, key)) return key;
        }
    }
    note_key_file(s);
    switch (read_key_file(file_key)) {
    case Answer::found:
        return file_key;
    case Answer::absent:
        return create_key_file(random_key());
    default:
        return refuse_to_protect(key_file_name());
    }
}

std::vector<MasterKey> master_keys_for_unprotect() {
    KeyState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<MasterKey> keys;
    if (keyring_usable(s)) {
        const Answer answer = keyring_lookup(s);
        if (answer == Answer::found) keys.push_back(*s.keyring_key);
        if (answer == Answer::damaged) notice_unreadable(keyring_entry_name());
    }
    if (!keyring_usable(s)) note_key_file(s);
    MasterKey file_key;
    const Answer file = read_key_file(file_key);
    if (file == Answer::found && (keys.empty() || keys.front() != file_key))
        keys.push_back(file_key);
    if (file == Answer::damaged) notice_unreadable(key_file_name());
    return keys;
}
