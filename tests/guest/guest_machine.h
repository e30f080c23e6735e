// The test machine of the build's architecture: QEMU with software emulation on Debian's kernel
// and the test initramfs, with a UART (the x86 machine's 16550A ttyS1, the arm64 machine's PL011
// ttyAMA0) and an FTDI adapter (ttyUSB0) whose far ends are pseudo-terminals here, and the agent
// in it that runs the host's commands.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "e2e/serial_collector.h"

namespace guest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CommandResult {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string output;
};

enum class GuestPort { Uart, Usb };

// The port's device in the machine: its UART's (/dev/ttyS1, /dev/ttyAMA0) or /dev/ttyUSB0.
const char* guestDevice(GuestPort port);

// Whether a port passes the modem lines between the machine and its far end. QEMU's PL011 keeps
// DTR and RTS to itself and never raises DSR or CTS: no collector answers on it.
bool carriesModemLines(GuestPort port);

// The ports on which the collector can be reached, for the cases that need it.
std::vector<GuestPort> portsWithModemLines();

struct MachineSetup {
    fs::path image;      // kernel and initramfs.cpio.gz, from prepare-image
    fs::path session;    // the session script, passed in through fw_cfg
    fs::path work;       // the console's file and the lines' cable files go here
    std::string preload; // the fake-modem library of the collectors on the lines' far ends
    // The same library built for QEMU, which is the build machine's program in a cross build.
    std::string qemuPreload;
};

class GuestMachine {
public:
    // Boots the machine and waits for its agent. Throws std::runtime_error with the end of the
    // console when it does not come up.
    explicit GuestMachine(const MachineSetup& setup);
    ~GuestMachine();
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // The host's end of a port's line: the slave of the pseudo-terminal whose master QEMU holds.
    // Its modem lines are the null-modem cables in cableFolder(), seen through the preload.
    const std::string& hostDevice(GuestPort port) const;
    const fs::path& cableFolder() const { return cables_; }
    // How to start vokitra-collector on a port's far end: target as for sim: ports, its output
    // in folder.
    e2e::SerialCollectorSetup serialCollector(GuestPort port, const fs::path& folder,
                                              const std::string& target) const;

    // A shell command in the machine, waited for; status -1 when it did not end in time.
    CommandResult run(const std::string& command, std::chrono::seconds timeout = 60s);

    // A program on a terminal of the machine's own, in the background; one at a time.
    void startTerminal(const std::string& command);
    void type(std::string_view keys);
    // Waits until what the program wrote to its terminal holds text.
    bool waitForScreen(std::string_view text, std::chrono::seconds timeout);
    // Waits for the terminal's program to end; its status, and all it wrote.
    CommandResult finishTerminal(std::chrono::seconds timeout = 60s);

    // Ends the agent, so that the machine powers itself off; QEMU's exit status, or -1 when it
    // had to be killed.
    int powerOff(std::chrono::seconds timeout = 30s);
    std::string console() const;

private:
    CommandResult request(std::string_view verb, std::string_view payload,
                          std::chrono::milliseconds timeout);
    bool readExactly(std::string& into, std::size_t count,
                     std::chrono::steady_clock::time_point deadline);

    fs::path work_;
    fs::path cables_;
    std::string preload_;
    std::string uartDevice_;
    std::string usbDevice_;
    // The slaves stay open here while the machine runs, though nothing reads them: with no slave
    // open, QEMU's reads of the master fail at once and it spins on them until one opens.
    int uartSlave_ = -1;
    int usbSlave_ = -1;
    int agent_ = -1;
    pid_t qemu_ = -1;
    int exitStatus_ = -1;
};

} // namespace guest
