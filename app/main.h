#pragma once
// The application shell: start-up, the controller and its hotkey filter.

#include "app/controller.h"
#include "app/hotkey_filter.h"
#include "base/app_icon.h"

// How long after the event loop starts a first run shows the tutorial.
inline constexpr int TUTORIAL_STARTUP_DELAY_MS = 500;

// Runs the whole start-up sequence and the event loop; returns the process exit status.
int kestrova_main(int argc, char** argv);

// The folder for the log, created with its parents. Empty when it cannot be created.
QString prepare_log_folder();

// The process set-up before Qt starts: log folder and file, missing standard streams, the
// fatal-fault handler, SIGINT ignored, the log handler. Returns the log file's path, or empty
// when the log folder cannot be created (start-up must then end with a failure status).
QString prepare_process();
