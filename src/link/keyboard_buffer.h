// Sleeping while keys the user typed wait in the keyboard buffer for a later prompt.
#pragma once

#include "platform/terminal.h"

namespace devlink {

// Presents the screen and sleeps until the request is met, a new key is typed, or a signal
// arrives. Keys already typed are moved into the console's look-ahead first and stay there, in
// order, for the next pollKey; the terminal then has nothing pending that would end the sleep
// at once.
void sleepKeepingKeys(const platform::WaitRequest& request);

} // namespace devlink
