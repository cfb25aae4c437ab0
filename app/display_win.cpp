#include "app/display.h"

QString missing_display_reason() {
    // A Windows desktop session always has its display.
    return {};
}
