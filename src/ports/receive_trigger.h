// A UART's receive trigger, as the kernel offers it in sysfs (rx_trig_bytes): how many bytes
// its FIFO gathers before it interrupts.
//
// Above one byte, a lone byte waits in the FIFO until the UART's character timeout, four
// character times, and the upload's byte cycle asks for one byte at a time: at 9600 baud that
// holds an upload to about a fifth of the line's speed.
#pragma once

#include <optional>
#include <string>

namespace ports {

// The trigger of a device's tty (links followed), from <sysfs>/class/tty/NAME/rx_trig_bytes;
// nullopt where its driver offers none (USB adapters, pseudo-terminals).
std::optional<int> receiveTriggerOf(const std::string& devicePath);

struct TriggerChange {
    enum class Outcome { NoTrigger, AlreadyOne, Lowered, Refused };
    Outcome outcome = Outcome::NoTrigger;
    int found = 0; // the trigger as it was
    int error = 0; // why it could not be written, for Refused
};

// Holds a device's trigger at one byte while it lives, and puts back what it found.
class ReceiveTriggerHold {
public:
    ReceiveTriggerHold() = default;
    ReceiveTriggerHold(const ReceiveTriggerHold&) = delete;
    ReceiveTriggerHold& operator=(const ReceiveTriggerHold&) = delete;
    ~ReceiveTriggerHold();

    // Never throws: a trigger that may not be written (not root) is left as it is.
    TriggerChange lowerToOne(const std::string& devicePath);

private:
    std::string attribute_; // empty while nothing is held
    int original_ = 0;
};

} // namespace ports
