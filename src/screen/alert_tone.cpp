// The alert tone as three tone requests.
#include "screen/alert_tone.h"

#include "screen/console.h"

namespace screen {

void AlertTone() {
    Console::present();
    Console::playTone(600, 1);
    Console::playTone(kSilence, 1);
    Console::playTone(600, 1);
}

} // namespace screen
