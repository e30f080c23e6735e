// Start-up, then the main menu from the restart point until the user quits.
#include "shell/main_flow.h"

#include <cctype>
#include <string>

#include "link/detection_timer.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "screen/console.h"
#include "shell/error_handler.h"
#include "shell/main_menu.h"

namespace shell {

// The search runs on an upper-cased copy and takes any substring, so the switch may stand inside a
// longer word: "x/bar" also gives true.
bool wantsAlternativeScheme(std::string_view commandTail) {
    std::string upper(commandTail);
    // toupper is defined only for unsigned char values and EOF, so a char that is negative must be
    // cast first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("/B") != std::string::npos;
}

namespace {

// The restart point: every step the menu depends on is redone here after an error.
void restartPoint(Program& program) {
    for (;;) {
        try {
            params::buildParameterTables(program.parameters);
            params::composeLineSpec(program.parameters.commParameters);
            runMainMenu(program);
            return;
        } catch (const platform::PlatformError& e) {
            platform::diagnostics::error(e.code(), e.detail());
            handleError(program, e);
        } catch (const devlink::DetectionTimeout&) {
            handleDetectionTimeout(program);
        }
    }
}

} // namespace

int runProgram(Program& program, std::string_view commandTail, terminal::Terminal& terminal) {
    screen::Console& console = program.console;
    devlink::disarmDetectionTimer(program.link.detection);
    console.attach(terminal);
    program.parameters.commParameters = params::CommParameters{};
    console.scheme =
        wantsAlternativeScheme(commandTail) ? screen::kAlternativeScheme : screen::kNormalScheme;
    program.link.port.closeAll();
    console.setColours(console.scheme.backdropFg, console.scheme.backdropBg);
    console.clearScreen();
    console.moveCursor(std::nullopt, std::nullopt, false);

    try {
        if (!params::loadSettings(program.parameters.commParameters, params::kSettingsFileName))
            params::setDefaultParameters(program.parameters.commParameters);
    } catch (const platform::PlatformError& e) {
        platform::diagnostics::error(e.code(), e.detail());
        handleError(program, e);
    }
    restartPoint(program);

    console.setColours(7, 0);
    console.moveCursor(1, 1);
    console.clearScreen();
    console.finish();
    return 0;
}

} // namespace shell
