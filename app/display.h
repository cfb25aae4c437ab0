#pragma once
// Whether the graphical session the program needs is there, asked before Qt starts: Qt itself
// aborts with a stack trace when it cannot reach a display.

#include <QString>

// Empty when a display can be reached (or the Qt platform needs none, like "offscreen");
// otherwise the one line that tells the user why the program cannot start.
QString missing_display_reason();
