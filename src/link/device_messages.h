// The messages with which a device action ends early, shared by the memory clear and the uploads.
#pragma once

#include <string_view>

#include "screen/message_box.h"

namespace devlink {

using screen::kMessageWidth;

inline constexpr std::string_view kInterruptedMessage =
    " Program interrupted. Press any key to go to the main menu.";
inline constexpr std::string_view kDisconnectedMessage =
    " Vokitra got disconnected; check your connection. Press any key to go to the main menu.";

} // namespace devlink
