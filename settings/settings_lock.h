#pragma once
// The one writer of the settings file at a time, across processes: a lock file beside it.

#include <QLockFile>

#include <memory>

// Held from the fresh load of a change to the rename that stores it, so that two writers (two
// instances of the program, a dialog and the tray) never lose each other's updates. A holder that
// died leaves a stale lock, which the next writer takes over. Nested holders in one thread share
// the outer one. Throws SettingsError when the lock cannot be had in time.
class SettingsLock {
public:
    SettingsLock();
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // How long a writer waits for another one before its save fails.
    static constexpr int WAIT_MS = 20000;
    // A lock older than this counts as stale even when its holder still seems to run. A save may
    // wait for the keyring for 15 s; a live writer must not lose its lock meanwhile.
    static constexpr int STALE_MS = 60000;

private:
    std::unique_ptr<QLockFile> _file; // null for a nested holder
};

// Removes a lock file that its holder left behind when it died, if there is one.
void clear_stale_settings_lock();
