// What the program asks of the kernel's serial drivers and gives back: the port list from the
// machine's own sysfs, the driver's flags and the receive trigger while it holds a port, the
// locks that keep a second program out, and a user who may not lower the trigger.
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
    // ttyS2 carries the agent's requests; ttyS3 has no UART behind it and is left out. The
    // 16550As' receive trigger is the kernel's default.
    EXPECT_EQ(listed.output, "/dev/ttyS0  serial  rx_trig_bytes 8  system console\n"
                             "/dev/ttyS1  serial  rx_trig_bytes 8\n"
                             "/dev/ttyS2  serial  rx_trig_bytes 8\n"
                             "/dev/ttyUSB0  ftdi_sio  USB 0403:6001  \"QEMU USB SERIAL\"  "
                             "serial VOKITRA1\n");
}

// Read from a second open of the port and from sysfs, before, while and after the program has
// it. The FTDI adapter has no receive trigger, and its latency timer follows the flag.
TEST_F(GuestPortDriver, ShouldHoldLowLatencyAndTheReceiveTriggerOnlyWhileItHasThePort) {
    struct Case {
        GuestPort port;
        std::string attribute;
        std::string idle;
        std::string held;
    };
    const std::array cases{
        Case{GuestPort::Uart, "/sys/class/tty/ttyS1/rx_trig_bytes", "8\n", "1\n"},
        Case{GuestPort::Usb, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "0\n", "1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(guestDevice(c.port));
        emptyCaseFolder();
        const std::string readAttribute = "cat " + c.attribute;
        EXPECT_NE(flags(c.port).find("low_latency=0"), std::string::npos) << flags(c.port);
        EXPECT_EQ(inCase(readAttribute).output, c.idle);
        holdPort(c.port);
        EXPECT_NE(flags(c.port).find("low_latency=1"), std::string::npos) << flags(c.port);
        EXPECT_EQ(inCase(readAttribute).output, c.held);
        letGo();
        EXPECT_NE(flags(c.port).find("low_latency=0"), std::string::npos) << flags(c.port);
        EXPECT_EQ(inCase(readAttribute).output, c.idle);
        const std::string log = guestFile("held.log");
        EXPECT_NE(log.find("low latency asked of the driver"), std::string::npos) << log;
        EXPECT_EQ(log.find("receive trigger lowered from 8 bytes to 1") != std::string::npos,
                  c.port == GuestPort::Uart)
            << log;
    }
    EXPECT_NE(inCase("test -e /sys/class/tty/ttyUSB0/rx_trig_bytes").status, 0);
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

// Devices belong to root here; the session gives them to the group of the user "nobody", as a
// distribution gives them to dialout. Only root may write rx_trig_bytes.
TEST_F(GuestPortDriver, ShouldUploadWithoutRootAndSayWhatTheTriggerCosts) {
    const std::string stored = records(20);
    startCollector(GuestPort::Uart, stored);
    const CommandResult run = inCase("su -s /bin/sh nobody -c 'vokitra upload --com1 /dev/ttyS1 "
                                     "-o user.dat --quiet --log user.log'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(guestFile("user.dat"), stored + "\x04");
    EXPECT_EQ(inCase("stat -c %U user.dat").output, "nobody\n");
    EXPECT_EQ(inCase("cat /sys/class/tty/ttyS1/rx_trig_bytes").output, "8\n");
    const std::string log = guestFile("user.log");
    EXPECT_NE(log.find("low latency asked of the driver, receive trigger 8 bytes"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("receive trigger left at 8 bytes (rx_trig_bytes: Permission denied): "
                       "each byte then waits four character times in the UART"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace guest
