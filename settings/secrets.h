#pragma once
// Protection of the secret values of upload server records in the settings file.
//
// A protected value is text of the form "kestrova-protected:<scheme>:<base64>", which tells it
// apart from a clear-text value found in an older file. The scheme names the facility that made
// it: "aes-256-gcm" (a per-user master key kept in the Secret Service keyring, or in a key file
// readable by the user alone) or "dpapi" (the Windows Data Protection API, per-user scope).
// One implementation is compiled per platform (secrets_linux.cpp, secrets_win.cpp).

#include "settings/settings.h"

#include <QByteArray>

#include <optional>
#include <string>

inline constexpr const char* PROTECTED_SECRET_PREFIX = "kestrova-protected:";

bool is_protected_secret(const std::string& value);

// "kestrova-protected:<scheme>:", the tag that starts every value of that scheme.
std::string protected_secret_tag(const char* scheme);
// The tagged text that carries the protected bytes `blob` of `scheme`.
std::string encode_protected_secret(const char* scheme, const QByteArray& blob);
// The protected bytes of a value tagged with `scheme`; none for another tag, text that is no
// base64, or nothing at all after the tag.
std::optional<QByteArray> decode_protected_secret(const std::string& stored, const char* scheme);

// The protected form of `plain`; none when no key or facility is available.
std::optional<std::string> protect_secret(const std::string& plain);
// The plain text of a protected value; none when it cannot be turned back (another user's
// file, a lost key, damaged text).
std::optional<std::string> unprotect_secret(const std::string& stored);

// Walks the server records of `servers` (an `upload_servers` array): every value of `password`
// and `s3_key_secret` (a value of another type than text as its JSON text) and of `headers`.
// Values already protected stay as they are. Throws SettingsError when a value cannot be
// protected, so no clear text is ever written.
void protect_server_secrets(SettingsRecord& servers);
// Clear-text values stay as they are (one of another type than text becomes its JSON text); a
// protected value that cannot be turned back becomes
// empty, with a warning that names the server and the key but never a value.
void unprotect_server_secrets(SettingsRecord& servers);
