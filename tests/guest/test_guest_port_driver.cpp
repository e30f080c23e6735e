// What the program asks of the kernel's serial drivers and gives back: the port list from the
// machine's own sysfs, the driver's flags while it holds a port, and the locks that keep a
// second program out.
#include "guest/guest_case.h"

namespace guest {
namespace {

constexpr std::array kPorts{GuestPort::Uart, GuestPort::Usb};

class GuestPortDriver : public GuestCase {
protected:
    // Starts an upload that holds the port: the collector falls silent after a few bytes, and
    // the program waits for more until it is ended.
    void holdPort(GuestPort port) {
        startCollector(port, records(5), "&stall-after=3");
        startInBackground(std::string("upload --com1 ") + guestDevice(port) +
                          " -o held.dat --quiet --stall-timeout 60 --log held.log");
        ASSERT_TRUE(waitForSent(3));
    }

    // Ends the holding upload with SIGTERM, one of the ways out that must give the port back.
    void letGo() {
        inCase("killall -TERM vokitra");
        EXPECT_EQ(waitForBackground(), 128 + 15);
    }

    std::string flags(GuestPort port) const {
        return inCase(std::string("serial_flags ") + guestDevice(port)).output;
    }
};

TEST_F(GuestPortDriver, ShouldListTheMachinesPortsFromItsOwnSysfs) {
    const CommandResult listed = inCase("vokitra --list-ports");
    EXPECT_EQ(listed.status, 0);
    // ttyS2 carries the agent's requests; ttyS3 has no UART behind it and is left out.
    EXPECT_EQ(listed.output, "/dev/ttyS0  serial  system console\n"
                             "/dev/ttyS1  serial\n"
                             "/dev/ttyS2  serial\n"
                             "/dev/ttyUSB0  ftdi_sio  USB 0403:6001  \"QEMU USB SERIAL\"  "
                             "serial VOKITRA1\n");
}

TEST_F(GuestPortDriver, ShouldHoldLowLatencyOnlyWhileItHasThePort) {
    for (const GuestPort port : kPorts) {
        SCOPED_TRACE(guestDevice(port));
        emptyCaseFolder();
        EXPECT_NE(flags(port).find("low_latency=0"), std::string::npos) << flags(port);
        holdPort(port);
        EXPECT_NE(flags(port).find("low_latency=1"), std::string::npos) << flags(port);
        if (port == GuestPort::Usb) {
            EXPECT_EQ(inCase("cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer").output,
                      "1\n");
        }
        letGo();
        EXPECT_NE(flags(port).find("low_latency=0"), std::string::npos) << flags(port);
        if (port == GuestPort::Usb) {
            EXPECT_EQ(inCase("cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer").output,
                      "0\n");
        }
        EXPECT_NE(guestFile("held.log").find("low latency asked of the driver"), std::string::npos);
    }
}

TEST_F(GuestPortDriver, ShouldKeepASecondInstanceOutWithItsLockFileAndFlock) {
    for (const GuestPort port : kPorts) {
        SCOPED_TRACE(guestDevice(port));
        emptyCaseFolder();
        const std::string device = guestDevice(port);
        const std::string name = device.substr(5);
        holdPort(port);
        const std::string pid = inCase("pidof vokitra").output;
        ASSERT_FALSE(pid.empty());
        // Ten columns and a newline: the process id as other programs write and read it.
        const std::string lock = guestFile("/run/lock/LCK.." + name);
        EXPECT_EQ(lock.size(), 11u);
        EXPECT_EQ(std::stoi(lock), std::stoi(pid));
        const std::string inode = inCase("stat -c %i " + device).output;
        const CommandResult locks = inCase("grep FLOCK /proc/locks");
        EXPECT_NE(locks.output.find(":" + inode.substr(0, inode.size() - 1) + " "),
                  std::string::npos)
            << locks.output;
        EXPECT_NE(inCase("vokitra --list-ports").output.find(device + "  "), std::string::npos);
        EXPECT_NE(inCase("vokitra --list-ports | grep '^" + device + " '").output.find("in use"),
                  std::string::npos);

        const CommandResult second = inCase("vokitra upload --com1 " + device + " -o second.dat");
        EXPECT_EQ(second.status, 1) << second.output;
        EXPECT_NE(second.output.find("70"), std::string::npos) << second.output;
        letGo();
        EXPECT_NE(inCase("test -e /run/lock/LCK.." + name).status, 0) << "the lock file stayed";
        EXPECT_EQ(inCase("grep -c FLOCK /proc/locks").output, "0\n");
    }
}

} // namespace
} // namespace guest
