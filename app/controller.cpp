#include "app/controller.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/hotkey_filter.h"

Kestrova::Kestrova(QApplication* app) : app(app) {}
Kestrova::~Kestrova() = default;
void Kestrova::cleanup() {}
void Kestrova::_build_tray() {}
void Kestrova::_open_upload_dialog() {}
Kestrova* kestrova_controller() { return nullptr; }
