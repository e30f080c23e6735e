// Finding the device: its presence is DSR answering DTR, within the detection timer's time.
#include "link/establish_communication.h"

#include <string>
#include <string_view>

#include "link/detection_timer.h"
#include "link/device_endings.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/termination.h"
#include "screen/box_chars.h"
#include "screen/console.h"

namespace devlink {

namespace {

constexpr std::string_view kBanner = "Establishing Communication on ";
constexpr int kBannerRow = 1;
constexpr int kBannerColumn = 23;
constexpr int kRuleRow = 2;

} // namespace

void establishCommunication() {
    using namespace screen;
    deviceEnding = DeviceEnding::Running;
    Console::setColours(15, 0);
    Console::clearScreen();
    Console::moveCursor(kBannerRow, kBannerColumn, false);
    Console::writeText(kBanner);
    Console::writeLine(std::string_view(params::commParameters.lineSpec).substr(0, 4));
    Console::moveCursor(kRuleRow, 1);
    for (int column = 1; column <= 80; ++column)
        Console::writeText(std::string(1, box::kDoubleHorizontal));
    // The 80th glyph left the wrap pending; this one line end takes the cursor to row 3.
    Console::writeLine("");

    armDetectionTimer();
    SerialPort::writeModemControl(SerialPort::kDtrOnly);
    while ((SerialPort::readModemStatus() & ports::kModemDsr) == 0) {
        platform::throwIfTerminationRequested();
        checkDetectionTimer();
        SerialPort::idleFor(ports::UartWatch::ModemLines, detectionTimer.deadlineUs);
    }
    disarmDetectionTimer();
}

} // namespace devlink
