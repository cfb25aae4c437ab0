#pragma once
// What the user must hear about the settings store (a settings file that could not be read, a
// key file to fix). The store finds these long before any window exists, so it keeps them until
// the program has a place to show them.

#include <QString>

#include <functional>

using SettingsNoticeHandler = std::function<void(const QString& text)>;

// Hands `text` to the handler, or keeps it until one is set. Each text reaches the user once per
// process, however many loads meet the same problem.
void post_settings_notice(const QString& text);

// The handler receives the notices kept so far at once, then every later one. Null stops the
// delivery; later notices are kept again.
void set_settings_notice_handler(SettingsNoticeHandler handler);
