// Files in one folder. Each upload is written to a hidden temporary file, flushed to disk and
// renamed to its name without replacing anything, so a crash never leaves a half file under a
// name that is served.
#include "cloud/storage.h"

#include "cloud/stored_names.h"
#include "common/random_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stored names begin with "kv_", so is_stored_name refuses a temporary name and it cannot be
// fetched. remove_leftovers deletes whatever starts with this.
const char* const TEMP_PREFIX = ".upload-";

// Reads errno, so call it before any other system call can change the value.
std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// One write may take only part of the data: if 4 of 10 bytes are taken, the next round offers the
// other 6. A signal leads to another try, and a result of 0 counts as failure so the loop cannot
// spin.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

class LocalStorage : public Storage {
public:
    LocalStorage(std::string folder, int dir_fd) : _folder(std::move(folder)), _dir_fd(dir_fd) {}
    ~LocalStorage() override { ::close(_dir_fd); }

    PutResult put(const std::string& name, std::string_view bytes, const std::string&) override {
        const std::string temp = TEMP_PREFIX + random_chars(URL_SAFE_ALPHABET, 16);
        // O_EXCL turns a clash of temporary names into a failed upload; without it, two uploads
        // could write into one file.
        const int fd =
            ::openat(_dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return {PutResult::Outcome::failed, errno_text("Cannot create a file in " + _folder)};
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // a file whose content was never written.
        const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
        // close and unlinkat may overwrite errno, so the cause of the failure is kept for the
        // message.
        const int saved = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(_dir_fd, temp.c_str(), 0);
            errno = saved;
            return {PutResult::Outcome::failed, errno_text("Cannot write a file in " + _folder)};
        }
        // RENAME_NOREPLACE makes the kernel check and rename in one step. EEXIST becomes
        // name_taken, on which the upload handler tries another name; other errors are failures.
        if (::renameat2(_dir_fd, temp.c_str(), _dir_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
            const bool taken = errno == EEXIST;
            // Built before the temporary file is removed, because unlinkat could change the errno
            // that the text describes.
            PutResult result{taken ? PutResult::Outcome::name_taken : PutResult::Outcome::failed,
                             errno_text("Cannot rename a file in " + _folder)};
            ::unlinkat(_dir_fd, temp.c_str(), 0);
            return result;
        }
        // The new name itself must survive a crash too.
        ::fsync(_dir_fd);
        return {PutResult::Outcome::stored, {}};
    }

    // Expects a name that is_stored_name accepts, as the ETag is cut from its 12 random
    // characters: 5120 bytes under kv_abcDEF123456.png give "5120-abcDEF123456", quotes included.
    GetResult get(const std::string& name) override {
        GetResult result;
        // With O_NOFOLLOW a symbolic link under this name is not followed; the open fails and the
        // outcome is failed, not missing.
        const int fd = ::openat(_dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            result.outcome =
                errno == ENOENT ? GetResult::Outcome::missing : GetResult::Outcome::failed;
            result.error = errno_text("Cannot open a file in " + _folder);
            return result;
        }
        struct stat info {};
        // A folder or other special file under the name is treated as if nothing were there.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            result.outcome = GetResult::Outcome::missing;
            return result;
        }
        result.bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < result.bytes.size()) {
            const ssize_t n = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Covers a read error and a file that ends before the size fstat gave; the length
            // check below catches both.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        // The outcome is still its initial `failed`. errno is left out of the text because an
        // early end of file does not set it.
        if (done != result.bytes.size()) {
            result.bytes.clear();
            result.error = "Cannot read a file in " + _folder;
            return result;
        }
        // Stored files never change (fresh names, never replaced), so size and name identify
        // the content.
        result.etag = "\"" + std::to_string(info.st_size) + "-" + name.substr(3, 12) + "\"";
        result.outcome = GetResult::Outcome::found;
        return result;
    }

    std::string describe() const override { return "local folder " + _folder; }

    // Temporary files of uploads that a crash interrupted.
    void remove_leftovers() {
        // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate and
        // _dir_fd stays open for put and get.
        const int fd = ::dup(_dir_fd);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0) ::close(fd);
            return;
        }
        const size_t prefix_length = std::strlen(TEMP_PREFIX);
        while (dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, TEMP_PREFIX, prefix_length) == 0)
                ::unlinkat(_dir_fd, entry->d_name, 0);
        }
        ::closedir(dir);
    }

private:
    // Used only in messages; file access goes through _dir_fd.
    std::string _folder;
    // Owned, closed by the destructor. Names are resolved against it, so the storage stays with
    // the folder opened at start even if its path is renamed.
    int _dir_fd;
};

} // namespace

StorageChoice make_local_storage(const CloudOptions& options) {
    const std::string folder = options.data_dir + "/files";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return {nullptr, "Cannot create " + folder + ": " + error.message()};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {nullptr, errno_text("Cannot open " + folder)};
    auto storage = std::make_unique<LocalStorage>(folder, fd);
    // Runs before the storage is handed out: the temporary files of uploads in progress bear the
    // same prefix and would be deleted too.
    storage->remove_leftovers();
    return {std::move(storage), {}};
}
