// The controller's captures: region overlay, full screen, and opening editors.
#include "app/controller.h"

void Kestrova::capture_region() {}
void Kestrova::capture_fullscreen() {}
void Kestrova::capture_upload_region() {}
void Kestrova::_start_region_capture(bool) {}
void Kestrova::_open_editor(const QPixmap&) {}
void Kestrova::_on_region_cancelled() {}
RegionSelector* Kestrova::selector() const { return nullptr; }
