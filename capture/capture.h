#pragma once
// Grabbing everything on the screens as one picture in physical pixels.

#include <QPixmap>

// The whole virtual desktop at the moment of the call, in physical pixels, device pixel ratio 1.0.
// Pixel (0, 0) is the top-left corner of the bounding box of all screens. Never fails: when the
// desktop cannot be grabbed as a whole, the primary screen alone is returned.
// Call it on the user-interface thread.
QPixmap capture_screen();
