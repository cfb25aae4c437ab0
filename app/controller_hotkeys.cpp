// Global hotkey registration and dispatch for the controller.
#include "app/controller.h"
#include "app/hotkey_filter.h"

void Kestrova::_register_hotkeys() {}
void Kestrova::reregister_hotkeys() {}
void Kestrova::_unregister_hotkeys() {}
void Kestrova::_on_hotkey(int) {}
void Kestrova::_install_hotkey_filter() {}
void Kestrova::_remove_hotkey_filter() {}
bool HotkeyFilter::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
