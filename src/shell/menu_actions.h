// The actions the main menu dispatches to, one call each.
#pragma once

namespace shell {

enum class UploadMode { Automatic, Interactive };

void runSetupAction();

// Runs the output file name dialog; true when it left a name to upload into.
bool askFileNameAction();

void runUploadAction(UploadMode mode);

void runClearMemoryAction();

} // namespace shell
