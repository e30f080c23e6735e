// The device actions of the main menu on the full screen: the job each one runs, with the
// observer that draws it.
#pragma once

#include "link/device_observer.h"
#include "shell/program.h"

namespace shell {

enum class UploadMode { Automatic, Interactive };

void runUploadAction(Program& program, UploadMode mode);

// The same, told to observer instead of the full screen's own.
void runUploadAction(Program& program, UploadMode mode, devlink::DeviceObserver& observer);

void runClearMemoryAction(Program& program);

} // namespace shell
