// The menu's uploads and memory clear: each device action's job, told to the full screen's
// observer.
#include "shell/menu_actions.h"

#include <string>

#include "link/clear_screen.h"
#include "shell/screen_observer.h"
#include "upload/file_name_dialog.h"
#include "upload/upload_automatic.h"
#include "upload/upload_interactive.h"

namespace shell {

void runUploadAction(Program& program, UploadMode mode) {
    ScreenObserver observer(program.console);
    runUploadAction(program, mode, observer);
}

void runUploadAction(Program& program, UploadMode mode, devlink::DeviceObserver& observer) {
    const auto& settings = program.parameters.commParameters;
    // The dialog accepted only a name the file system's encoding can write.
    const std::string path = params::settingIs(settings.saveDataToFile, "YES")
                                 ? upload::outputFilePath(program.fileName.outputFileName)
                                 : std::string();
    const upload::UploadJob job{
        .link = program.link,
        .settings = settings,
        .tally = program.uploadTally,
        .observer = observer,
        .outputPath = path,
    };
    if (mode == UploadMode::Automatic)
        upload::uploadAutomatic(job);
    else
        upload::uploadInteractive(job);
}

void runClearMemoryAction(Program& program) {
    ScreenObserver observer(program.console);
    devlink::clearDeviceMemory(program.link, program.parameters.commParameters.lineSpec,
                               program.console, observer);
}

} // namespace shell
