#pragma once
// The desktop portal's Screenshot interface (org.freedesktop.portal.Screenshot), the one way a
// program may read the screen in a Wayland session. Present on Linux only.

#include "capture/capture_backend.h"

bool portal_screenshot_available();
// Null where there is no portal on this platform.
std::unique_ptr<CaptureBackend> make_portal_backend();
