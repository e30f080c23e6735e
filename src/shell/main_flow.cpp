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
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "shell/error_handler.h"
#include "shell/main_menu.h"

namespace shell {

bool wantsAlternativeScheme(std::string_view commandTail) {
    std::string upper(commandTail);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("/B") != std::string::npos;
}

namespace {

// The restart point: every step the menu depends on is redone here after an error.
void restartPoint() {
    for (;;) {
        try {
            params::buildParameterTables();
            params::composeLineSpec();
            runMainMenu();
            return;
        } catch (const platform::PlatformError& e) {
            platform::diagnostics::error(e.code(), e.detail());
            handleError(e.code());
        } catch (const devlink::DetectionTimeout&) {
            handleDetectionTimeout();
        }
    }
}

} // namespace

int runProgram(std::string_view commandTail, terminal::Terminal& terminal) {
    using namespace screen;
    devlink::disarmDetectionTimer();
    Console::attach(terminal);
    params::commParameters = params::CommParameters{};
    colourScheme = wantsAlternativeScheme(commandTail) ? kAlternativeScheme : kNormalScheme;
    devlink::SerialPort::closeAll();
    Console::setColours(colourScheme.backdropFg, colourScheme.backdropBg);
    Console::clearScreen();
    Console::moveCursor(std::nullopt, std::nullopt, false);

    try {
        if (!params::loadSettings(params::kSettingsFileName))
            params::setDefaultParameters();
    } catch (const platform::PlatformError& e) {
        platform::diagnostics::error(e.code(), e.detail());
        handleError(e.code());
    }
    restartPoint();

    Console::setColours(7, 0);
    Console::moveCursor(1, 1);
    Console::clearScreen();
    Console::finish();
    return 0;
}

} // namespace shell
