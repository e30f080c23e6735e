// What the device protocol tells of what happens, and the one question it asks.
//
// The protocol (detection, the memory clear's exchange, the uploads' byte cycles) draws nothing
// and asks nothing of its own: the full screen draws, echoes and asks through an observer, the
// screenless commands print progress through theirs. Every event but the question has nothing
// to do by default.
#pragma once

#include <cstdint>
#include <string_view>

namespace devlink {

enum class DeviceAction { MemoryClear, AutomaticUpload, InteractiveUpload };

// How the device action running or run last ended, set as each ending is reached: Running from
// the start of establishing communication, Complete once an action's channels closed cleanly,
// Declined when the memory clear's warning was answered no.
enum class DeviceEnding { Running, Complete, Declined, Interrupted, Disconnected, Silent };

// The user's answer to a record of the interactive upload; None for a key that is no answer.
enum class RecordAnswer { Accept, Reject, End, None };

class DeviceObserver {
public:
    virtual ~DeviceObserver() = default;

    // Finding the device behind the port named ("COM1") begins.
    virtual void detecting(std::string_view portName) { (void)portName; }

    // The memory clear's channel is open; its command goes out next.
    virtual void clearing() {}

    // An upload's output file is open; its channel opens next.
    virtual void uploadOpening(DeviceAction action) { (void)action; }

    // The upload's channel is open; ENQ goes out next.
    virtual void uploadOpened() {}

    // A byte the device sent, to be shown: the settings display the data.
    virtual void echo(std::uint8_t byte) { (void)byte; }

    // A byte the device sent is kept: saved when the settings save, and counted.
    virtual void byteKept() {}

    // The interactive upload's question at the end of a record: waits for one key and says which
    // answer it gives. Only an observer that can ask the user has an answer.
    virtual RecordAnswer answerRecord() = 0;

    // The key answerRecord took answered nothing; it is asked again.
    virtual void answerRefused() {}

    // The action ended so: Interrupted and Silent once its channels are closed, Disconnected
    // and Complete before they are.
    virtual void ended(DeviceAction action, DeviceEnding ending) {
        (void)action;
        (void)ending;
    }
};

} // namespace devlink
