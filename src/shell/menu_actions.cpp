// Connects the menu's items to the screens and device actions that carry them out.
#include "shell/menu_actions.h"

#include "params/setup_screen.h"
#include "upload/file_name_dialog.h"

namespace shell {

void runSetupAction() {
    params::runSetupScreen();
}

bool askFileNameAction() {
    upload::askOutputFileName();
    return !upload::outputFileName.empty();
}

// The device actions join here as they are built; until then their items return to the menu.
void runUploadAction(UploadMode) {}

void runClearMemoryAction() {}

} // namespace shell
