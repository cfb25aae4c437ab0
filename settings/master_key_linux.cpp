// libsecret comes first: its GDBus headers use the word "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "settings/master_key_linux.h"

#include "base/log.h"
#include "settings/settings.h"
#include "settings/warn_once.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/rand.h>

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

std::optional<MasterKey> key_from_base64(const char* text) {
    QByteArray bytes =
        QByteArray::fromBase64(QByteArray(text), QByteArray::AbortOnBase64DecodingErrors);
    std::optional<MasterKey> key;
    if (bytes.size() == int(MasterKey().size())) {
        key.emplace();
        std::memcpy(key->data(), bytes.constData(), key->size());
    }
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return key;
}

enum class Answer { found, absent, failed };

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
    s.keyring_key = key_from_base64(text);
    secret_password_free(text);
    if (!s.keyring_key) {
        qCWarning(lc_kestrova)
            << "The settings master key in the keyring is damaged; a new one replaces it";
        return Answer::absent;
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

QByteArray key_file_path() {
    return QFile::encodeName(app_data_dir() + QLatin1Char('/') + QLatin1String(KEY_FILE_NAME));
}

void note_key_file(KeyState& s) {
    if (s.fallback_warned) return;
    s.fallback_warned = true;
    qCWarning(lc_kestrova).noquote()
        << QStringLiteral("No Secret Service keyring is in use; the key that protects stored "
                          "passwords is kept in %1, readable by this user only")
               .arg(QFile::decodeName(key_file_path()));
}

bool write_all(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Answer::absent: no file. Answer::failed: a file that holds no usable key.
Answer read_key_file(MasterKey& key) {
    const QByteArray path = key_file_path();
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Answer::absent : Answer::failed;
    struct stat info {};
    Answer answer = Answer::failed;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        if (info.st_mode & 077) {
            qCWarning(lc_kestrova).noquote()
                << QStringLiteral("%1 was readable by others; it is now readable by this user only")
                       .arg(QFile::decodeName(path));
            ::fchmod(fd, 0600);
        }
        unsigned char buffer[MasterKey().size() + 1];
        size_t got = 0;
        while (got < sizeof buffer) {
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == key.size()) {
            std::memcpy(key.data(), buffer, key.size());
            answer = Answer::found;
        }
        OPENSSL_cleanse(buffer, sizeof buffer);
    }
    ::close(fd);
    // Every value of a load reads the key file again.
    if (answer == Answer::failed)
        warn_once(QStringLiteral("%1 holds no usable key").arg(QFile::decodeName(path)));
    return answer;
}

std::optional<MasterKey> create_key_file(const MasterKey& key) {
    const QByteArray path = key_file_path();
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // 0600
    if (fd < 0) return std::nullopt;
    const bool written = write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return std::nullopt;
    }
    // link() never replaces: a key that another instance wrote a moment ago wins.
    if (::link(temp.constData(), path.constData()) == 0) {
        ::unlink(temp.constData());
        return key;
    }
    MasterKey existing;
    if (errno == EEXIST && read_key_file(existing) == Answer::found) {
        ::unlink(temp.constData());
        return existing;
    }
    if (::rename(temp.constData(), path.constData()) == 0) return key;
    ::unlink(temp.constData());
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
        if (answer == Answer::absent) {
            // A key file left by a session without a keyring moves into the keyring, so the
            // values it protected stay readable.
            const MasterKey key =
                read_key_file(file_key) == Answer::found ? file_key : random_key();
            if (keyring_store(s, key)) return key;
        }
    }
    note_key_file(s);
    if (read_key_file(file_key) == Answer::found) return file_key;
    return create_key_file(random_key());
}

std::vector<MasterKey> master_keys_for_unprotect() {
    KeyState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<MasterKey> keys;
    if (keyring_usable(s) && keyring_lookup(s) == Answer::found) keys.push_back(*s.keyring_key);
    if (!keyring_usable(s)) note_key_file(s);
    MasterKey file_key;
    if (read_key_file(file_key) == Answer::found && (keys.empty() || keys.front() != file_key))
        keys.push_back(file_key);
    return keys;
}
