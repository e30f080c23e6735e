// What the program asks of the kernel's serial drivers and gives back: the port list from the
// machine's own sysfs, the driver's flags and the 16550A's receive trigger while it holds a
// port, the locks that keep a second program out, and a user who may not lower the trigger.
#include <thread>

#include "guest/guest_case.h"

namespace guest {
namespace {

class GuestPortDriver : public GuestCase {
protected:
    // Starts an upload that holds the port: the collector falls silent after a few bytes, and
    // the program waits for more until it is ended. On a port without modem lines it holds the
    // port open while it waits for the collector to answer, its lock file in place.
    void holdPort(GuestPort port) {
        startCollector(port, records(5), "&stall-after=3");
        startInBackground(std::string("upload --com1 ") + guestDevice(port) +
                          " -o held.dat --quiet --stall-timeout 60 --wait-device 120 --log "
                          "held.log");
        if (carriesModemLines(port)) {
            ASSERT_TRUE(waitForSent(3));
            return;
        }
        const std::string lock = std::string("/run/lock/LCK..") + (guestDevice(port) + 5);
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (inCase("test -s " + lock).status != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the program never took the port";
            std::this_thread::sleep_for(20ms);
        }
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
#if defined(__aarch64__)
    // The PL011 has no receive trigger to show; the 8250 driver's ports have no UART behind
    // them, and the virtio lines of the console and the agent no device.
    EXPECT_EQ(listed.output, "/dev/ttyAMA0  uart-pl011\n"
                             "/dev/ttyUSB0  ftdi_sio  USB 0403:6001  \"QEMU USB SERIAL\"  "
                             "serial VOKITRA1\n");
#else
    // ttyS2 carries the agent's requests; ttyS3 has no UART behind it and is left out. The
    // 16550As' receive trigger is the kernel's default.
    EXPECT_EQ(listed.output, "/dev/ttyS0  serial  rx_trig_bytes 8  system console\n"
                             "/dev/ttyS1  serial  rx_trig_bytes 8\n"
                             "/dev/ttyS2  serial  rx_trig_bytes 8\n"
                             "/dev/ttyUSB0  ftdi_sio  USB 0403:6001  \"QEMU USB SERIAL\"  "
                             "serial VOKITRA1\n");
#endif
}

// Read from a second open of the port and from sysfs, before, while and after the program has
// it. The FTDI adapter and the PL011 have no receive trigger; the adapter's latency timer follows
// the flag.
TEST_F(GuestPortDriver, ShouldHoldLowLatencyAndTheReceiveTriggerOnlyWhileItHasThePort) {
    struct Case {
        GuestPort port;
        std::string attribute;
        std::string idle;
        std::string held;
    };
    const std::string uart = guestDevice(GuestPort::Uart);
    const bool trigger = uart.starts_with("/dev/ttyS");
    const std::array cases{
        trigger ? Case{GuestPort::Uart, "/sys/class/tty/ttyS1/rx_trig_bytes", "8\n", "1\n"}
                : Case{GuestPort::Uart, "", "", ""},
        Case{GuestPort::Usb, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "0\n", "1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(guestDevice(c.port));
        emptyCaseFolder();
        const std::string readAttribute = c.attribute.empty() ? "true" : "cat " + c.attribute;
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
                  c.port == GuestPort::Uart && trigger)
            << log;
    }
    EXPECT_NE(inCase("test -e /sys/class/tty/ttyUSB0/rx_trig_bytes").status, 0);
}

TEST_F(GuestPortDriver, ShouldKeepASecondInstanceOutWithItsLockFileAndFlock) {
    for (const GuestPort port : {GuestPort::Uart, GuestPort::Usb}) {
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
// distribution gives them to dialout. Only root may write rx_trig_bytes. The arm64 machine's
// upload goes through its USB adapter, the one port there that reaches the collector.
TEST_F(GuestPortDriver, ShouldUploadWithoutRootAndSayWhatTheTriggerCosts) {
    const std::string stored = records(20);
    const GuestPort port = portsWithModemLines().front();
    startCollector(port, stored);
    const CommandResult run =
        inCase(std::string("su -s /bin/sh nobody -c 'vokitra upload --com1 ") + guestDevice(port) +
               " -o user.dat --quiet --log user.log'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(guestFile("user.dat"), stored + "\x04");
    EXPECT_EQ(inCase("stat -c %U user.dat").output, "nobody\n");
    if (std::string(guestDevice(port)) != "/dev/ttyS1")
        return;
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
