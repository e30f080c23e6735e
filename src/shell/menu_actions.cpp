// Connects the menu's items to the screens and device actions that carry them out.
#include "shell/menu_actions.h"

#include "link/clear_memory.h"
#include "params/setup_screen.h"
#include "upload/file_name_dialog.h"
#include "upload/upload_automatic.h"
#include "upload/upload_interactive.h"

namespace shell {

void runSetupAction() {
    params::runSetupScreen();
}

bool askFileNameAction() {
    upload::askOutputFileName();
    return !upload::outputFileName.empty();
}

void runUploadAction(UploadMode mode) {
    if (mode == UploadMode::Automatic)
        upload::uploadAutomatic();
    else
        upload::uploadInteractive();
}

void runClearMemoryAction() {
    devlink::clearDeviceMemory();
}

} // namespace shell
