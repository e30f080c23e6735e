// Measures the automatic upload on the kernel's own serial drivers, in the test machine: through
// its UART (the x86 machine's 16550A ttyS1 with the kernel's default receive trigger; the arm64
// machine's PL011 cannot be measured) and its FTDI adapter (ttyUSB0), from
// vokitra-collector --serial on the line's far end, which paces its bytes at the line's
// character time. Throughput against the line's limit, from the collector's log, one run each.
//
// Prints one figure a line and asserts nothing; a measurement that could not be taken is
// reported on its own line and makes the exit status 1. Usage: bench_guest_bench IMAGE, the
// folder prepare-image filled from the release build; BENCH_GUEST_BYTES sets the memory
// uploaded (default 4000 bytes).
#include "bench/bench_support.h"
#include "guest/guest_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

using namespace bench;
using guest::GuestPort;

constexpr double kThroughputTarget = 0.95;

void measure(guest::GuestMachine& machine, const fs::path& work, GuestPort port,
             const std::string& memory) {
    const LineCase& line = kLines[0];
    const std::string device = guest::guestDevice(port);
    const std::string what =
        device + " at " + std::string(line.name) +
        (device.starts_with("/dev/ttyS") ? ", the kernel's default receive trigger" : "");
    if (!guest::carriesModemLines(port)) {
        // Known of the emulated UART, not a fault of the run: its figure is the README's, on
        // paper.
        report("throughput on the test machine's %s: not measured, QEMU's PL011 carries no "
               "modem lines and no collector answers on it",
               what.c_str());
        return;
    }
    try {
        writeFile(work / "collector.mem", memory);
        fs::remove(work / "collector.log");
        e2e::SerialCollector collector(machine.serialCollector(
            port, work,
            (work / "collector.mem").string() + "?log=" + (work / "collector.log").string()));
        const guest::CommandResult run = machine.run(
            std::string("rm -f /case/bench.dat && mkdir -p /case && vokitra upload --com1 ") +
                guest::guestDevice(port) + " -o /case/bench.dat --quiet",
            std::chrono::seconds(300));
        if (run.status != 0)
            throw std::runtime_error("the upload ended with status " + std::to_string(run.status) +
                                     ": " + run.output);
        const UploadFigures f = lineFigures((work / "collector.log").string(), line);
        report("throughput on the test machine's %s: %.4f of the line limit (%zu bytes, %zu "
               "received%s)",
               what.c_str(), f.throughput, memory.size(), f.received,
               targetText("at least", kThroughputTarget).c_str());
    } catch (const std::exception& e) {
        reportFailure("throughput on the test machine's " + what, e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_guest_bench IMAGE\n");
        return 2;
    }
    const char* bytesText = std::getenv("BENCH_GUEST_BYTES");
    const std::size_t bytes = bytesText != nullptr && *bytesText != '\0'
                                  ? static_cast<std::size_t>(std::atoll(bytesText))
                                  : 4000;
    const std::string memory = collectorMemory(std::max<std::size_t>(1, bytes / kRecordLength));
    testing_support::TempDir work;
    std::unique_ptr<guest::GuestMachine> machine;
    try {
        machine = std::make_unique<guest::GuestMachine>(guest::MachineSetup{
            .image = argv[1],
            .session = VOKITRA_GUEST_SESSION,
            .work = work.path(),
            .preload = VOKITRA_PLAIN_FAKE_MODEM_LIBRARY,
            .qemuPreload = VOKITRA_QEMU_FAKE_MODEM_LIBRARY,
        });
    } catch (const std::exception& e) {
        reportFailure("throughput on the test machine", e.what());
        return 1;
    }
    for (const GuestPort port : {GuestPort::Uart, GuestPort::Usb})
        measure(*machine, work.path(), port, memory);
    machine->powerOff();
    return failed ? 1 : 0;
}
