// The alert tone as three tone requests.
#include "screen/alert_tone.h"

#include "screen/console.h"

namespace screen {

void AlertTone(Console& console) {
    console.present();
    console.playTone(600, 1);
    console.playTone(kSilence, 1);
    console.playTone(600, 1);
}

} // namespace screen
