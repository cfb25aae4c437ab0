#include "app/tray_host.h"

// The Windows notification area reports double clicks.
bool tray_host_reports_single_activation() {
    return false;
}
