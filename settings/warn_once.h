#pragma once
// Every consumer loads the settings afresh, so a problem in the file would otherwise be logged
// again at every load.

#include <QString>

// Logs `message` as a warning of the "kestrova" logger the first time this process meets it.
void warn_once(const QString& message);
