// Finds the serial devices below sysfs's class/tty, with what the USB device they belong to says
// about itself, their /dev/serial/by-id names, and whether another program holds them.
#include "ports/port_discovery.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/serial.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ports/serial_lock.h"

namespace ports {

namespace fs = std::filesystem;

namespace {

std::string fromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

class OpenedForLook {
public:
    explicit OpenedForLook(const std::string& path, int flags = O_RDWR | O_NOCTTY | O_NONBLOCK)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC)), err_(fd_ < 0 ? errno : 0) {}
    OpenedForLook(const OpenedForLook&) = delete;
    OpenedForLook& operator=(const OpenedForLook&) = delete;
    ~OpenedForLook() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const noexcept { return fd_; }
    int error() const noexcept { return err_; }

private:
    int fd_;
    int err_;
};

// A small file of the kernel's, whole; empty when it cannot be read. Plain reads rather than file
// streams, which would bring the C++ library's locale machinery into the program.
std::string fileText(const std::string& path) {
    const OpenedForLook file(path, O_RDONLY);
    std::string text;
    if (file.fd() < 0)
        return text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(file.fd(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// The blank-separated words of a text.
std::vector<std::string> wordsOf(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (auto at = text.find_first_not_of(kBlanks); at != std::string_view::npos;
         at = text.find_first_not_of(kBlanks, at)) {
        const auto end = std::min(text.find_first_of(kBlanks, at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The first line of a sysfs attribute, without its newline; empty when it cannot be read.
std::string attribute(const fs::path& path) {
    std::string value = fileText(path.string());
    value.resize(std::min(value.find('\n'), value.size()));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// The driver bound to a device; the serial core's own port and controller drivers stand between
// a UART and the driver that found it, so they are passed over for the one above.
std::string driverOf(const fs::path& device, const fs::path& root) {
    std::error_code error;
    for (fs::path at = device; !at.empty() && at != root && at != at.parent_path();
         at = at.parent_path()) {
        const fs::path link = fs::read_symlink(at / "driver", error);
        if (error)
            continue;
        if (link.string().find("/serial-base/") != std::string::npos)
            continue;
        return link.filename().string();
    }
    return {};
}

// The USB device a port belongs to: the nearest folder above it that has idVendor.
void addUsbFacts(SerialDeviceInfo& info, const fs::path& device, const fs::path& root) {
    std::error_code error;
    for (fs::path at = device; !at.empty() && at != root && at != at.parent_path();
         at = at.parent_path()) {
        if (!fs::exists(at / "idVendor", error))
            continue;
        info.usbVendor = attribute(at / "idVendor");
        info.usbProduct = attribute(at / "idProduct");
        info.product = attribute(at / "product");
        info.serial = attribute(at / "serial");
        return;
    }
}

std::string byIdName(const std::string& name) {
    const fs::path folder = fs::path(deviceRoot()) / "serial" / "by-id";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && target.filename() == name)
            return entry.path().string();
    }
    return {};
}

// A flock, POSIX or open-file lock on the node, as /proc/locks lists them (major and minor of
// the file system in hex, then the inode), found without opening the device.
bool lockedInKernel(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    std::array<char, 64> key{};
    std::snprintf(key.data(), key.size(), "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string locks = fileText("/proc/locks");
    for (std::size_t at = 0; at < locks.size();) {
        const auto end = std::min(locks.find('\n', at), locks.size());
        const std::string_view line(locks.data() + at, end - at);
        at = end + 1;
        if (line.find("->") != std::string_view::npos)
            continue; // a waiter, not a holder
        const std::vector<std::string> fields = wordsOf(line);
        if (fields.size() > 5 && fields[5] == key.data())
            return true;
    }
    return false;
}

// Another program's exclusive use shows as EBUSY at open, or (for root) in TIOCGEXCL.
bool heldExclusively(const OpenedForLook& device) {
    if (device.fd() < 0)
        return device.error() == EBUSY;
    int exclusive = 0;
    return ::ioctl(device.fd(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// An 8250 port the kernel set up for a UART that is not there has type 0 (unknown).
bool uartAnswers(const fs::path& ttyFolder, const std::string& path) {
    const std::string type = attribute(ttyFolder / "type");
    if (!type.empty())
        return type != "0";
    const OpenedForLook device(path);
    serial_struct serial{};
    return device.fd() >= 0 && ::ioctl(device.fd(), TIOCGSERIAL, &serial) == 0 &&
           serial.type != PORT_UNKNOWN;
}

// ttyS2 before ttyS10: the name's digits are compared as a number.
bool nameOrder(const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
    auto split = [](const std::string& path) {
        const auto digits = path.find_last_not_of("0123456789") + 1;
        const std::string number = path.substr(digits);
        return std::make_pair(path.substr(0, digits),
                              number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
    };
    return split(a.path) < split(b.path);
}

// A link's target as it is written, read with one readlink: nothing when path is no link.
std::optional<std::string> linkText(const std::string& path, int folder = AT_FDCWD) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlinkat(folder, path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// A link's target resolved against the folder that holds the link. The folders of sysfs below
// devices/ are real folders, not links, so this is the whole resolution, without the reading of
// every part of the path again that a full resolution does.
fs::path resolvedIn(const fs::path& folder, const fs::path& target) {
    return (target.is_absolute() ? target : folder / target).lexically_normal();
}

// A tty class entry with a device behind it, and that device link as it is written.
struct DeviceEntry {
    std::string name;
    std::string deviceLink;
};

// The class's entries that have a device behind them; virtual consoles, pseudo-terminals and
// the like have none. One readlink an entry, relative to the open folder, and no path object:
// a machine has dozens of tty entries and only a few serial ports, and the listing runs at
// every --list-ports.
std::vector<DeviceEntry> entriesWithDevice(const std::string& folder) {
    std::vector<DeviceEntry> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (auto link = linkText(std::string(name) + "/device", ::dirfd(dir.get())))
            names.push_back({std::string(name), std::move(*link)});
    }
    return names;
}

std::vector<std::string> consoleNames() {
    return wordsOf(attribute(fs::path(sysfsRoot()) / "class/tty/console/active"));
}

} // namespace

std::string sysfsRoot() {
    return fromEnvironment("VOKITRA_SYSFS", "/sys");
}

std::string deviceRoot() {
    return fromEnvironment("VOKITRA_DEV", "/dev");
}

bool isSystemConsole(const std::string& devicePath) {
    std::error_code error;
    fs::path resolved = fs::canonical(devicePath, error);
    if (error)
        resolved = devicePath;
    const std::vector<std::string> names = consoleNames();
    return std::find(names.begin(), names.end(), resolved.filename().string()) != names.end();
}

std::vector<SerialDeviceInfo> discoverSerialDevices() {
    const fs::path root = sysfsRoot();
    const std::vector<std::string> consoles = consoleNames();
    const std::string classFolder = (root / "class" / "tty").string();
    std::vector<SerialDeviceInfo> found;
    for (const auto& [name, deviceLink] : entriesWithDevice(classFolder)) {
        // The device link was read through the class entry but lies in the tty's own folder,
        // where the entry leads (the entry is that folder where it is no link).
        const std::string entryText = classFolder + "/" + name;
        const fs::path entry = entryText;
        const std::optional<std::string> entryLink = linkText(entryText);
        const fs::path ttyFolder = entryLink ? resolvedIn(classFolder, *entryLink) : entry;
        const fs::path device = resolvedIn(ttyFolder, deviceLink);
        SerialDeviceInfo info;
        info.path = (fs::path(deviceRoot()) / name).string();
        info.systemConsole = std::find(consoles.begin(), consoles.end(), name) != consoles.end();
        // The console is never opened to look; its type attribute alone decides.
        if (name.starts_with("ttyS") && !(info.systemConsole ? attribute(entry / "type") != "0"
                                                             : uartAnswers(entry, info.path)))
            continue;
        info.driver = driverOf(device, root);
        addUsbFacts(info, device, root);
        info.receiveTrigger = std::atoi(attribute(entry / "rx_trig_bytes").c_str());
        info.byId = byIdName(name);
        if (!info.systemConsole) {
            info.inUse = serialDeviceLockedByOtherProgram(info.path) || lockedInKernel(info.path);
            if (!info.inUse && ::access(info.path.c_str(), F_OK) == 0)
                info.inUse = heldExclusively(OpenedForLook(info.path));
        }
        found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(), nameOrder);
    return found;
}

std::string describeSerialDevice(const SerialDeviceInfo& device) {
    std::string line = device.path;
    auto add = [&line](const std::string& text) {
        if (!text.empty())
            line += "  " + text;
    };
    add(device.byId);
    add(device.driver);
    if (!device.usbVendor.empty())
        add("USB " + device.usbVendor + ":" + device.usbProduct);
    if (!device.product.empty())
        add("\"" + device.product + "\"");
    if (!device.serial.empty())
        add("serial " + device.serial);
    if (device.receiveTrigger > 1)
        add("rx_trig_bytes " + std::to_string(device.receiveTrigger));
    if (device.systemConsole)
        add("system console");
    if (device.inUse)
        add("in use");
    return line;
}

} // namespace ports
