#pragma once
// The per-user master key that encrypts stored secrets on Linux.
//
// It lives in the user's Secret Service keyring. Where no Secret Service answers (no session bus,
// no keyring daemon, a call that does not return in time) or KESTROVA_SECRET_BACKEND is
// "keyfile", it lives in "master.key" in the settings folder, readable by the user alone, and a
// warning says so once per process.

#include <array>
#include <optional>
#include <vector>

using MasterKey = std::array<unsigned char, 32>;

// The key that new values are encrypted with, created on first use; none when neither the
// keyring nor the key file can hold one.
std::optional<MasterKey> master_key_for_protect();

// Every key that may have encrypted a stored value, most likely first. Creates nothing.
std::vector<MasterKey> master_keys_for_unprotect();
