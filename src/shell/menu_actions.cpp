// Connects the menu's items to the screens and device actions that carry them out.
#include "shell/menu_actions.h"

namespace shell {

// The setup screen, the file name dialog and the device actions join here as they are built;
// until then their items return straight to the menu.
void runSetupAction() {}

bool askFileNameAction() {
    return false;
}

void runUploadAction(UploadMode) {}

void runClearMemoryAction() {}

} // namespace shell
