#pragma once
// What a command line does: in the running instance, or on its own for the one-shot captures.

#include "app/command_line.h"
#include "app/instance.h"

class Kestrova;

// Performs a command line in the running instance. Relative file names are taken from `cwd`,
// the caller's working folder. `greet` says whether a plain start should greet (a second start)
// or is the instance's own start.
InstanceReply perform_instance_command(Kestrova& controller, const QStringList& arguments,
                                       const QString& cwd, bool greet);

// A capture written to a file, put on the clipboard or uploaded, without tray icon or editor.
// Runs the application's event loop until it is done; returns the exit status.
int run_one_shot(const CommandLineRequest& request);
