// SFTP over SSH through libssh, with the user's known-hosts list guarding the server's identity.
#include "upload/sftp_paths.h"
#include "upload/transfer_pace.h"
#include "upload/upload_frame.h"

#include <QDir>
#include <QFile>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>

namespace {

// Each SFTP write waits for its status; OpenSSH accepts messages up to 256 KiB. The first write
// is small, so that it ends well inside the wait for one exchange on a slow link too.
constexpr size_t WRITE_CHUNK = 192 * 1024;
constexpr size_t FIRST_WRITE = 16 * 1024;

std::string expand_home(const std::string& path) {
    if (path == "~") return QDir::homePath().toStdString();
    if (path.rfind("~/", 0) == 0) return QDir::homePath().toStdString() + path.substr(1);
    return path;
}

// The standard OpenSSH list of the user whose home folder Qt reports (libssh on its own asks
// the password database, which ignores HOME).
std::string known_hosts_path() {
    QString ssh_dir = QDir::homePath() + "/.ssh";
    if (!QDir().mkpath(ssh_dir)) throw UploadError("Could not create " + ssh_dir.toStdString());
    QFile::setPermissions(ssh_dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return (ssh_dir + "/known_hosts").toStdString();
}

std::string sftp_error_text(sftp_session sftp, ssh_session session) {
    switch (sftp_get_error(sftp)) {
    case SSH_FX_NO_SUCH_FILE:
        return "No such file or directory";
    case SSH_FX_PERMISSION_DENIED:
        return "Permission denied";
    case SSH_FX_FAILURE:
        return "The server reported a failure";
    case SSH_FX_NO_SUCH_PATH:
        return "No such path";
    case SSH_FX_FILE_ALREADY_EXISTS:
        return "File already exists";
    case SSH_FX_WRITE_PROTECT:
        return "The file system is write-protected";
    case SSH_FX_NO_MEDIA:
        return "No media";
    default:
        return ssh_get_error(session);
    }
}

// No pass phrase: the key file must not be encrypted, and libssh must never prompt for one.
int no_passphrase(const char*, char*, size_t, int, int, void*) {
    return -1;
}

struct SshSession {
    ssh_session session = ssh_new();
    sftp_session sftp = nullptr;
    sftp_file file = nullptr;
    ssh_key key = nullptr;
    ~SshSession() {
        // Reached on failure only with something still open: release it without further talk.
        if (file) sftp_close(file);
        if (sftp) sftp_free(sftp);
        ssh_key_free(key);
        if (session) ssh_free(session);
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw UploadError(what + ": " + ssh_get_error(session));
    }
};

void check_host_key(SshSession& ssh, const std::string& host) {
    switch (ssh_session_is_known_server(ssh.session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // First contact: remember this key, so that a later change is noticed.
        if (ssh_session_update_known_hosts(ssh.session) != SSH_OK)
            ssh.fail("Could not record the host key of " + host);
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw UploadError("The host key of " + host +
                          " has changed since it was recorded in known_hosts; refusing to "
                          "connect (possible man-in-the-middle attack)");
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        ssh.fail("Could not check the host key of " + host);
    }
}

// libssh fails a connection or an exchange that sees nothing for its time-out with a text of its
// own; a wait that long is reported with the same words as the other protocols use.
bool waited_out(std::chrono::steady_clock::time_point since, long limit_s) {
    return std::chrono::steady_clock::now() - since >= std::chrono::seconds(limit_s);
}

} // namespace

UploadResult upload_sftp(const ServerRecord& record, const QByteArray& image,
                         const std::string& ext) {
    return run_upload_frame(record, image, ext, [&](const std::string& filename) {
        const std::string host = required_text(record, "host");
        const int port = port_or(record, "port", 22);
        const std::string username = required_text(record, "username");
        const std::string password = text_or(record, "password", "");
        const std::string key_path = text_or(record, "key_path", "");
        const SftpTarget target =
            sftp_target(text_or(record, "remote_dir", "/var/www/html"), filename);
        const std::string& remote_path = target.path;
        const std::string& remote_dir = target.directory;
        const std::string base = public_base(record);

        SshSession ssh;
        if (!ssh.session) throw UploadError("Could not create an SSH session");
        const std::string known_hosts = known_hosts_path();
        // libssh waits this long for the connection and for any single exchange; it has no cap
        // on the whole session, so a slow transfer that keeps moving is not cut off.
        const long timeout = CONNECT_TIMEOUT_S;
        const bool process_config = false;
        // The record says exactly where to go; a user's ssh_config must not redirect it.
        if (ssh_options_set(ssh.session, SSH_OPTIONS_PROCESS_CONFIG, &process_config) != SSH_OK ||
            ssh_options_set(ssh.session, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
            ssh_options_set(ssh.session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
            ssh_options_set(ssh.session, SSH_OPTIONS_USER, username.c_str()) != SSH_OK ||
            ssh_options_set(ssh.session, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
            ssh_options_set(ssh.session, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK)
            ssh.fail("Invalid SSH settings");

        const auto connecting = std::chrono::steady_clock::now();
        if (ssh_connect(ssh.session) != SSH_OK) {
            if (waited_out(connecting, CONNECT_TIMEOUT_S))
                throw UploadError(connect_timeout_error());
            ssh.fail("Could not connect to " + host + " port " + std::to_string(port));
        }
        check_host_key(ssh, host);

        int auth;
        if (!key_path.empty()) {
            const std::string path = expand_home(key_path);
            if (ssh_pki_import_privkey_file(path.c_str(), nullptr, &no_passphrase, nullptr,
                                            &ssh.key) != SSH_OK)
                throw UploadError("Could not read the private key " + path +
                                  " (it must exist and have no pass phrase)");
            auth = ssh_userauth_publickey(ssh.session, nullptr, ssh.key);
        } else {
            auth = ssh_userauth_password(ssh.session, nullptr, password.c_str());
        }
        if (auth != SSH_AUTH_SUCCESS) ssh.fail("Authentication failed for " + username);

        ssh.sftp = sftp_new(ssh.session);
        if (!ssh.sftp) ssh.fail("Could not open an SFTP session");
        if (sftp_init(ssh.sftp) != SSH_OK)
            throw UploadError("Could not start SFTP: " + sftp_error_text(ssh.sftp, ssh.session));

        if (sftp_attributes attributes = sftp_stat(ssh.sftp, remote_dir.c_str())) {
            sftp_attributes_free(attributes);
        } else if (sftp_get_error(ssh.sftp) == SSH_FX_NO_SUCH_FILE) {
            // One level only: a missing parent makes this fail, as it should.
            if (sftp_mkdir(ssh.sftp, remote_dir.c_str(), 0755) != SSH_OK)
                throw UploadError("Could not create " + remote_dir + ": " +
                                  sftp_error_text(ssh.sftp, ssh.session));
        } else {
            throw UploadError("Could not check " + remote_dir + ": " +
                              sftp_error_text(ssh.sftp, ssh.session));
        }

        ssh.file = sftp_open(ssh.sftp, remote_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!ssh.file)
            throw UploadError("Could not create " + remote_path + ": " +
                              sftp_error_text(ssh.sftp, ssh.session));
        const char* data = image.constData();
        size_t left = static_cast<size_t>(image.size());
        TransferPace pace(FIRST_WRITE, WRITE_CHUNK, std::chrono::steady_clock::now());
        while (left > 0) {
            const auto writing = std::chrono::steady_clock::now();
            ssize_t written = sftp_write(ssh.file, data, std::min(left, pace.next_chunk()));
            if (written <= 0 && waited_out(writing, LOW_SPEED_TIME_S))
                throw UploadError(low_speed_error());
            if (written <= 0)
                throw UploadError("Could not write " + remote_path + ": " +
                                  sftp_error_text(ssh.sftp, ssh.session));
            pace.confirmed(static_cast<size_t>(written), writing, std::chrono::steady_clock::now());
            if (pace.too_slow()) throw UploadError(low_speed_error());
            data += written;
            left -= static_cast<size_t>(written);
        }
        // The upload counts only once the server has confirmed the close of the file.
        sftp_file file = ssh.file;
        ssh.file = nullptr;
        if (sftp_close(file) != SSH_NO_ERROR)
            throw UploadError("Could not finish " + remote_path + ": " +
                              sftp_error_text(ssh.sftp, ssh.session));
        sftp_free(ssh.sftp);
        ssh.sftp = nullptr;
        ssh_disconnect(ssh.session);
        return build_url(base, filename);
    });
}
