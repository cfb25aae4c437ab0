// Windows has no desktop portal: the direct grab is the only backend.
#include "capture/capture_portal.h"

bool portal_screenshot_available() {
    return false;
}

std::unique_ptr<CaptureBackend> make_portal_backend() {
    return nullptr;
}
