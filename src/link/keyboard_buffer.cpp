// Keys typed during a device wait are kept for later, and the wait still sleeps.
#include "link/keyboard_buffer.h"

#include "platform/platform_error.h"
#include "screen/console.h"

namespace devlink {

void sleepKeepingKeys(const platform::WaitRequest& request) {
    auto& console = screen::console;
    if (console.terminal == nullptr)
        throw platform::PlatformError(platform::code::kIllegalFunctionCall, "no terminal");
    // Console::idle returns at once while its look-ahead holds a key, so a key left there for
    // the next prompt would turn the wait into a spin; sleeping on the terminal itself does not.
    for (std::string key = console.terminal->pollKey(); !key.empty();
         key = console.terminal->pollKey())
        console.typeahead.push_back(std::move(key));
    console.terminal->wait(console.image, request);
}

} // namespace devlink
