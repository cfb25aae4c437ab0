#pragma once
// What kind of desktop session the process runs in.

// True in a Wayland session, also when the program itself talks to Xwayland: such desktops let no
// program read the screen or grab keys on its own.
bool is_wayland_session();
