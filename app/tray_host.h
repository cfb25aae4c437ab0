#pragma once
// What the system tray of this desktop can tell the program.

// True when the tray host is a StatusNotifierItem host. Such hosts report one activation for a
// click and never a double click, so the action of a double click must answer a single one.
bool tray_host_reports_single_activation();
