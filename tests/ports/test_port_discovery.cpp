// The port list read from a small sysfs and /dev of a machine with two USB adapters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "ports/port_discovery.h"
#include "support/scratch.h"

using namespace ports;
using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
}

// A tty class entry as the kernel lays it out: the class link to the tty's folder below the
// device, the tty's "device" link up to the port, and the port's driver link.
void addTty(const fs::path& sys, const std::string& name, const fs::path& port,
            const std::string& driverLink) {
    const fs::path tty = port / "tty" / name;
    fs::create_directories(tty);
    write(tty / "dev", "188:0");
    fs::create_symlink(port, tty / "device");
    fs::create_directories(sys / "class/tty");
    fs::create_symlink(tty, sys / "class/tty" / name);
    if (!driverLink.empty())
        fs::create_symlink(sys / driverLink, port / "driver");
}

// A UART the PnP serial driver found, behind the serial core's own port driver.
void addMotherboardUart(const fs::path& sys, const std::string& name, const std::string& pnpId,
                        const std::string& trigger) {
    const fs::path pnp = sys / "devices/pnp0" / pnpId;
    fs::create_directories(pnp);
    fs::create_symlink(sys / "bus/pnp/drivers/serial", pnp / "driver");
    addTty(sys, name, pnp / (pnpId + ":0") / (pnpId + ":0.0"), "bus/serial-base/drivers/port");
    write(sys / "class/tty" / name / "type", "4");
    write(sys / "class/tty" / name / "rx_trig_bytes", trigger);
}

void addUsbDevice(const fs::path& device, const std::string& vendor, const std::string& product,
                  const std::string& productText, const std::string& serial) {
    write(device / "idVendor", vendor);
    write(device / "idProduct", product);
    write(device / "product", productText);
    write(device / "serial", serial);
    write(device / "manufacturer", "Maker");
}

class PortDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sys = root.path() / "sys";
        const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1";
        // An FTDI-style adapter: the tty hangs below a usb-serial port below the interface.
        addUsbDevice(usb / "1-2", "0403", "6001", "USB Serial Cable", "A10K3Z9Q");
        addTty(sys, "ttyUSB0", usb / "1-2/1-2:1.0/ttyUSB0", "bus/usb-serial/drivers/ftdi_sio");
        // A CDC modem-class adapter: the tty hangs straight below the interface.
        addUsbDevice(usb / "1-3", "2341", "0043", "Board", "7563331");
        addTty(sys, "ttyACM0", usb / "1-3/1-3:1.0", "bus/usb/drivers/cdc_acm");
        // The motherboard's UART, which is also the console, its receive trigger above one
        // byte; a second one whose trigger is one byte already, with nothing to say of it; and
        // a port set up for a UART that is not there.
        addMotherboardUart(sys, "ttyS0", "00:00", "8");
        addMotherboardUart(sys, "ttyS2", "00:01", "1");
        addTty(sys, "ttyS1", sys / "devices/platform/serial8250/serial8250:0/serial8250:0.1",
               "bus/serial-base/drivers/port");
        write(sys / "class/tty/ttyS1/type", "0");
        // A virtual console has no device behind it.
        fs::create_directories(sys / "devices/virtual/tty/tty0");
        fs::create_symlink(sys / "devices/virtual/tty/tty0", sys / "class/tty/tty0");
        write(sys / "class/tty/console/active", "tty0 ttyS0");

        const fs::path devices = root.path() / "dev";
        fs::create_directories(devices / "serial/by-id");
        fs::create_symlink("../../ttyUSB0",
                           devices / "serial/by-id/usb-Maker_USB_Serial_Cable_A10K3Z9Q-if00-port0");
        // Another live program's lock on the second adapter.
        fs::create_directories(root.path() / "lock");
        std::ofstream(root.path() / "lock/LCK..ttyACM0") << std::setw(10) << ::getppid() << '\n';
    }

    TempDir root;
    ScopedEnv sysfs{"VOKITRA_SYSFS", (root.path() / "sys").string()};
    ScopedEnv devFolder{"VOKITRA_DEV", (root.path() / "dev").string()};
    ScopedEnv locks{"VOKITRA_LOCK_DIR", (root.path() / "lock").string()};
};

TEST_F(PortDiscovery, ShouldListEachSerialDeviceWithWhatTheMachineKnowsOfIt) {
    const std::string dev = (root.path() / "dev").string();
    std::vector<std::string> lines;
    for (const SerialDeviceInfo& device : discoverSerialDevices())
        lines.push_back(describeSerialDevice(device));
    const std::vector<std::string> expected{
        dev + "/ttyACM0  cdc_acm  USB 2341:0043  \"Board\"  serial 7563331  in use",
        dev + "/ttyS0  serial  rx_trig_bytes 8  system console",
        dev + "/ttyS2  serial",
        dev + "/ttyUSB0  " + dev +
            "/serial/by-id/usb-Maker_USB_Serial_Cable_A10K3Z9Q-if00-port0  ftdi_sio  USB "
            "0403:6001  \"USB Serial Cable\"  serial A10K3Z9Q",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PortDiscovery, ShouldSeeAnotherProgramsFlockOrExclusiveUse) {
    // The adapter's node stands for a pseudo-terminal here, which another holder may lock.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    fs::create_symlink(::ptsname(master), root.path() / "dev/ttyUSB0");
    enum class Hold { None, Flock, Exclusive };
    for (const Hold hold : {Hold::None, Hold::Flock, Hold::Exclusive}) {
        SCOPED_TRACE(static_cast<int>(hold));
        const int holder = ::open((root.path() / "dev/ttyUSB0").c_str(),
                                  O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        if (hold == Hold::Flock) {
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        if (hold == Hold::Exclusive) {
            ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
        }
        bool inUse = false;
        for (const SerialDeviceInfo& device : discoverSerialDevices())
            if (device.path.ends_with("/ttyUSB0"))
                inUse = device.inUse;
        EXPECT_EQ(inUse, hold != Hold::None);
        ::ioctl(holder, TIOCNXCL);
        ::close(holder);
    }
    ::close(master);
}

TEST_F(PortDiscovery, ShouldKnowTheConsoleUnderAnyOfItsNames) {
    const fs::path link = root.path() / "dev/serial/by-path-console";
    fs::create_symlink(root.path() / "dev/ttyS0", link);
    std::ofstream(root.path() / "dev/ttyS0").put('\n');
    EXPECT_TRUE(isSystemConsole("/dev/ttyS0"));
    EXPECT_TRUE(isSystemConsole(link.string()));
    EXPECT_FALSE(isSystemConsole("/dev/ttyS1"));
    EXPECT_FALSE(isSystemConsole("/dev/ttyUSB0"));
}

TEST(PortDiscoveryWithoutDevices, ShouldFindNothingInATreeWithoutTtys) {
    TempDir root;
    ScopedEnv sysfs("VOKITRA_SYSFS", root.path().string());
    EXPECT_TRUE(discoverSerialDevices().empty());
    EXPECT_FALSE(isSystemConsole("/dev/ttyS0"));
}

} // namespace
