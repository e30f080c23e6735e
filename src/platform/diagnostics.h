// The diagnostics log: timestamped lines appended to a file the user names, for every layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::diagnostics {

// Opens the log for appending (created when absent) and writes the start line with the words
// the program was started with. Returns the system's reason when the file cannot be opened,
// empty on success. An empty path turns the log off.
std::string start(const std::string& path, std::string_view startWords);

// Closes the log; later lines go nowhere.
void stop() noexcept;

bool active() noexcept;

// One line, prefixed with the local time and the process id. Does nothing while no log is open;
// a failing write is not reported, so the log never changes what the program does.
void line(std::string_view text) noexcept;

// A device opened or a line programmed, with the settings it was given.
void portOpened(std::string_view device, std::string_view settings);

// An action begins; the bytes it receives are counted, each record terminator ending a record,
// until it ends. The ending line gives both counts. An ending while no action runs is written
// as it stands.
void actionStarted(std::string_view action);
void byteReceived(bool endsRecord) noexcept;
void actionEnded(std::string_view ending);

// An error where it is handled: the program's code and its detail (the path and the system's
// reason). An action still running ends with it.
void error(int code, std::string_view detail) noexcept;

// The system's reason for errno err, as strerror words it.
std::string reason(int err);

} // namespace platform::diagnostics
