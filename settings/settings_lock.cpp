/*
 * Serialises writers in two stages: a mutex for the threads of this process, then a lock file
 * against other processes. A counter per thread lets nested holders pass straight through, so only
 * the outermost one takes and releases both. Each stage waits up to WAIT_MS, so a writer can wait
 * about 40 s in all.
 */
#include "settings/settings_lock.h"

#include "settings/settings.h"

#include <QFileInfo>

#include <chrono>
#include <mutex>

namespace {

// QLockFile keeps processes apart, not the threads of one process.
std::timed_mutex g_threads;
thread_local int t_depth = 0;

QString lock_path() {
    return SETTINGS_PATH() + QStringLiteral(".lock");
}

std::unique_ptr<QLockFile> lock_file() {
    auto file = std::make_unique<QLockFile>(lock_path());
    file->setStaleLockTime(SettingsLock::STALE_MS);
    return file;
}

[[noreturn]] void fail(const QString& why) {
    throw SettingsError("the settings file cannot be locked for writing: " + why.toStdString());
}

} // namespace

SettingsLock::SettingsLock() {
    if (t_depth > 0) {
        ++t_depth;
        return;
    }
    if (!g_threads.try_lock_for(std::chrono::milliseconds(WAIT_MS)))
        fail(QStringLiteral("another thread keeps it"));
    std::unique_lock threads(g_threads, std::adopt_lock);
    _file = lock_file();
    if (!_file->tryLock(WAIT_MS)) {
        switch (_file->error()) {
        case QLockFile::LockFailedError:
            fail(QStringLiteral("another process keeps %1").arg(lock_path()));
        case QLockFile::PermissionError:
            fail(QStringLiteral("%1 cannot be created").arg(lock_path()));
        default:
            fail(QStringLiteral("%1 cannot be used").arg(lock_path()));
        }
    }
    // Until here a throw frees the mutex through `threads`, as no destructor runs for a half-built
    // object. From now on ~SettingsLock has to unlock it.
    threads.release();
    t_depth = 1;
}

SettingsLock::~SettingsLock() {
    if (--t_depth > 0) return;
    // The file goes first: the next thread to get the mutex would otherwise find the file still
    // locked.
    _file->unlock();
    _file.reset();
    g_threads.unlock();
}

void clear_stale_settings_lock() {
    if (t_depth > 0 || !QFileInfo::exists(lock_path())) return;
    std::unique_lock threads(g_threads, std::try_to_lock);
    if (!threads) return; // a writer of this process is at work
    // Taking a stale lock removes it; a live holder's lock is left alone at once.
    std::unique_ptr<QLockFile> file = lock_file();
    if (file->tryLock(0)) file->unlock();
}
