// The machine's serial devices as sysfs and /dev describe them, and which one is the console.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ports {

// Where sysfs is read: VOKITRA_SYSFS when set and not empty, else /sys.
std::string sysfsRoot();

// Where device nodes are looked for: VOKITRA_DEV when set and not empty, else /dev.
std::string deviceRoot();

// True when the device (after following links) is one the kernel writes its console to, as
// class/tty/console/active lists them.
bool isSystemConsole(const std::string& devicePath);

struct SerialDeviceInfo {
    std::string path;   // the device node, /dev/ttyUSB0
    std::string byId;   // its /dev/serial/by-id name, when udev made one
    std::string driver; // the kernel driver, ftdi_sio
    // From the USB device the port belongs to, where there is one.
    std::string usbVendor;
    std::string usbProduct;
    std::string product;
    std::string serial;
    // A UART's receive trigger in bytes (rx_trig_bytes), 0 where the driver has none. Above one,
    // uploads run slowly wherever the program may not lower it.
    int receiveTrigger = 0;
    bool inUse = false;         // another program holds it (lock file, flock or TIOCEXCL)
    bool systemConsole = false; // the kernel's console: never opened to look
};

// Every tty with a device behind it, in name order; a ttyS port only where a UART answers
// (its type is not unknown).
std::vector<SerialDeviceInfo> discoverSerialDevices();

// One line of the port list: the path, then each field that is known.
std::string describeSerialDevice(const SerialDeviceInfo& device);

} // namespace ports
