// The actions the main menu dispatches to, one call each, on the full screen.
#pragma once

#include "link/device_observer.h"
#include "shell/program.h"

namespace shell {

enum class UploadMode { Automatic, Interactive };

void runSetupAction(Program& program);

// Runs the output file name dialog; true when it left a name to upload into.
bool askFileNameAction(Program& program);

void runUploadAction(Program& program, UploadMode mode);

// The same, told to observer instead of the full screen's own.
void runUploadAction(Program& program, UploadMode mode, devlink::DeviceObserver& observer);

void runClearMemoryAction(Program& program);

} // namespace shell
