// Reading and writing rx_trig_bytes: the tty's name from the device path, the attribute below
// the sysfs the port list reads.
#include "ports/receive_trigger.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "ports/port_discovery.h"

namespace ports {

namespace {

namespace fs = std::filesystem;

// The directory under class/tty carries the kernel's name, so links are followed first: a by-id
// link to /dev/ttyS0 gives class/tty/ttyS0/rx_trig_bytes. Where the path cannot be resolved its
// last component is used as given, and a wrong name then shows as a failed open.
std::string attributePath(const std::string& devicePath) {
    std::error_code error;
    const fs::path resolved = fs::canonical(devicePath, error);
    const std::string name = (error ? fs::path(devicePath) : resolved).filename().string();
    return (fs::path(sysfsRoot()) / "class/tty" / name / "rx_trig_bytes").string();
}

std::optional<int> readNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[32];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    int value = 0;
    // The count is tested first, so a failed read never forms text + n from a negative n. Parsing
    // stops at the first character that is no digit, so "8\n" gives 8.
    if (n <= 0 || std::from_chars(text, text + n, value).ec != std::errc{})
        return std::nullopt;
    return value;
}

// 0 when written, else the reason.
int writeNumber(const std::string& path, int value) {
    // Without O_CREAT a missing attribute is an error, not a new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const std::string text = std::to_string(value) + "\n";
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // A short write sets no errno, so it is reported as EIO. The reason is taken before close,
    // which may overwrite errno.
    const int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    ::close(fd);
    return err;
}

} // namespace

std::optional<int> receiveTriggerOf(const std::string& devicePath) {
    return readNumber(attributePath(devicePath));
}

TriggerChange ReceiveTriggerHold::lowerToOne(const std::string& devicePath) {
    const std::string path = attributePath(devicePath);
    const std::optional<int> found = readNumber(path);
    if (!found)
        return {};
    if (*found <= 1)
        return {.outcome = TriggerChange::Outcome::AlreadyOne, .found = *found, .error = 0};
    if (const int err = writeNumber(path, 1); err != 0)
        return {.outcome = TriggerChange::Outcome::Refused, .found = *found, .error = err};
    // Recorded only once the write has succeeded, so the destructor puts back nothing that was not
    // changed: 8 found, 1 written, 8 restored. A later call that finds 1 returns earlier and
    // leaves this record alone.
    attribute_ = path;
    original_ = *found;
    return {.outcome = TriggerChange::Outcome::Lowered, .found = *found, .error = 0};
}

ReceiveTriggerHold::~ReceiveTriggerHold() {
    if (!attribute_.empty())
        writeNumber(attribute_, original_);
}

} // namespace ports
