// The device actions on the kernel's own drivers, the UART's (the 16550A's ttyS1, the PL011's
// ttyAMA0) and the FTDI adapter's (ttyUSB0), against the collector on the line's far end: both
// uploads byte for byte, the memory clear with its pacing, and the device that does not answer
// or goes mid-upload.
// Where a port carries no modem lines (QEMU's PL011) no collector answers, and only the case of
// one that does not answer runs there.
#include <algorithm>

#include "guest/guest_case.h"

namespace guest {
namespace {

constexpr std::array kAllPorts{GuestPort::Uart, GuestPort::Usb};

std::string portName(GuestPort port) {
    return guestDevice(port);
}

class GuestUploads : public GuestCase {};

TEST_F(GuestUploads, ShouldUploadEveryByteAutomaticallyAndInteractivelyOnEachPort) {
    const std::string stored = records(30);
    for (const GuestPort port : portsWithModemLines()) {
        SCOPED_TRACE(portName(port));
        emptyCaseFolder();
        const std::string device = guestDevice(port);
        startCollector(port, stored);
        const CommandResult automatic =
            inCase("vokitra upload --com1 " + device + " -o auto.dat --quiet");
        EXPECT_EQ(automatic.status, 0) << automatic.output;
        EXPECT_EQ(guestFile("auto.dat"), stored + "\x04");
        EXPECT_EQ(e2e::loggedBytes(log(), "rx"), "\x05" + std::string(30, '\x06'));
        EXPECT_EQ(e2e::loggedBytes(log(), "tx"), stored + "\x04");

        startCollector(port, stored);
        // COM1 at 9600 baud 7E2, the data shown and saved, records ending in LF.
        ASSERT_EQ(inCase("printf 'COM1 9600 E72YESYESLF \\r\\n' >VOKITRA.DAT").status, 0);
        machine().startTerminal("cd /case && TERM=linux exec vokitra --com1 " + device);
        ASSERT_TRUE(machine().waitForScreen("Vokitra Interface Program", 20s));
        machine().type("3");
        ASSERT_TRUE(machine().waitForScreen("Name Of The Saving File:", 20s));
        machine().type("inter\r");
        ASSERT_TRUE(machine().waitForScreen("Command Keys:", 20s));
        // Either case of A answers a record, and a key typed early waits for its prompt.
        machine().type(std::string(15, 'A') + std::string(15, 'a'));
        ASSERT_TRUE(machine().waitForScreen("End of transmission, Hit any key to continue.", 60s));
        machine().type(" 5");
        const CommandResult ended = machine().finishTerminal(20s);
        EXPECT_EQ(ended.status, 0);
        EXPECT_EQ(guestFile("inter.DAT"), stored + "\x04");
        EXPECT_EQ(e2e::loggedBytes(log(), "rx"), "\x05" + std::string(30, '\x06'));
        EXPECT_EQ(e2e::loggedBytes(log(), "tx"), stored + "\x04");
    }
}

// The command goes out a byte every 0.2 s with RTS off; the reply comes one byte per rise of RTS.
TEST_F(GuestUploads, ShouldClearTheMemoryWithItsPacing) {
    for (const GuestPort port : portsWithModemLines()) {
        SCOPED_TRACE(portName(port));
        emptyCaseFolder();
        startCollector(port, records(3));
        const CommandResult cleared =
            inCase(std::string("vokitra clear --yes --com1 ") + guestDevice(port));
        EXPECT_EQ(cleared.status, 0) << cleared.output;
        EXPECT_EQ(memoryNow(), "");
        const auto events = log();
        EXPECT_EQ(e2e::loggedBytes(events, "rx"), "CLEAR\rOK\r");
        EXPECT_EQ(e2e::loggedBytes(events, "tx"), "CLEARED\r");
        double lastRx = -1;
        bool risen = false;
        for (const e2e::LogEvent& event : events) {
            if (event.what == "rx") {
                if (lastRx >= 0) {
                    EXPECT_GE(event.ms - lastRx, 199.0) << "a command byte came early";
                }
                lastRx = event.ms;
            } else if (event.what == "rts" && event.value == "1") {
                risen = true;
            } else if (event.what == "tx") {
                EXPECT_TRUE(risen) << "a reply byte went without its own rise of RTS";
                risen = false;
            }
        }
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [](const e2e::LogEvent& e) { return e.what == "erased"; }));
    }
}

TEST_F(GuestUploads, ShouldEndWhenTheDeviceDoesNotAnswerOrGoesMidUpload) {
    const std::string stored = records(10);
    for (const GuestPort port : kAllPorts) {
        SCOPED_TRACE(portName(port));
        emptyCaseFolder();
        const std::string device = guestDevice(port);
        startCollector(port, stored, carriesModemLines(port) ? "&dsr=off" : "");
        const CommandResult absent = inCase("vokitra upload --com1 " + device + " -o none.dat");
        EXPECT_EQ(absent.status, 3) << absent.output;
        EXPECT_NE(absent.output.find("no collector answered"), std::string::npos) << absent.output;
        EXPECT_EQ(e2e::loggedBytes(log(), "rx"), "");
        if (!carriesModemLines(port))
            continue;

        startCollector(port, stored, "&drop-dsr-after=25");
        const CommandResult pulled =
            inCase("vokitra upload --com1 " + device + " -o part.dat --quiet --stall-timeout 2");
        EXPECT_EQ(pulled.status, 4) << pulled.output;
        EXPECT_NE(pulled.output.find("DSR lost"), std::string::npos) << pulled.output;
        EXPECT_EQ(guestFile("part.dat"), stored.substr(0, 25));
    }
}

} // namespace
} // namespace guest
