// The options of "sim:" targets on any text: a target is read or refused as an absent device
// (error 68), never another fault, and what is read holds values the model can use and is read
// the same once written back as a target.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform_error.h"
#include "ports/sim_collector.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Writes a target for the parser to read back. The delay goes from microseconds to milliseconds,
// 250000 becoming 250. A terminator other than 10, 13 or 9 is written as ETX, so an unexpected
// value shows up as a difference in same().
std::string targetOf(const ports::SimulatedCollectorOptions& o) {
    const char* terminator = o.terminator == 10   ? "LF"
                             : o.terminator == 13 ? "CR"
                             : o.terminator == 9  ? "TAB"
                                                  : "ETX";
    std::string t = o.memoryPath + "?dsr=" + (o.dsrAnswers ? "on" : "off") +
                    "&dsr-delay=" + std::to_string(o.dsrDelayUs / 1000) + "&term=" + terminator +
                    "&reply=" + o.reply + "&realtime=" + (o.realtime ? "1" : "0") +
                    "&log-clock=" + (o.logMonotonic ? "monotonic" : "model");
    // The optional settings are written only when set, so that an unset one is compared as unset
    // after the second reading, not as 0.
    if (o.dropDsrAfter)
        t += "&drop-dsr-after=" + std::to_string(*o.dropDsrAfter);
    if (o.stallAfter)
        t += "&stall-after=" + std::to_string(*o.stallAfter);
    if (!o.logPath.empty())
        t += "&log=" + o.logPath;
    return t;
}

bool same(const ports::SimulatedCollectorOptions& a, const ports::SimulatedCollectorOptions& b) {
    return a.memoryPath == b.memoryPath && a.dsrAnswers == b.dsrAnswers &&
           a.dsrDelayUs == b.dsrDelayUs && a.terminator == b.terminator && a.reply == b.reply &&
           a.dropDsrAfter == b.dropDsrAfter && a.stallAfter == b.stallAfter &&
           a.realtime == b.realtime && a.logPath == b.logPath && a.logMonotonic == b.logMonotonic;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    ports::SimulatedCollectorOptions options;
    try {
        // Only a PlatformError is caught; an exception of another type leaves the function and
        // ends the run as a fault.
        options = ports::parseSimulatedCollectorTarget(target);
    } catch (const platform::PlatformError& e) {
        if (e.code() != platform::code::kDeviceUnavailable)
            fail("a refusal other than an absent device");
        return 0;
    }
    // Without a '?', find gives npos and substr the whole text; "a?term=CR" must give "a".
    if (options.memoryPath.empty() || options.memoryPath != target.substr(0, target.find('?')))
        fail("a memory path other than the text before the options");
    // The delay must be whole milliseconds because targetOf divides by 1000: 1500 would be written
    // as 1 and read back as 1000.
    if (options.dsrDelayUs < 0 || options.dsrDelayUs % 1000 != 0 ||
        (options.dropDsrAfter && *options.dropDsrAfter < 0) ||
        (options.stallAfter && *options.stallAfter < 0))
        fail("a delay or count below zero");
    try {
        if (!same(options, ports::parseSimulatedCollectorTarget(targetOf(options))))
            fail("the options written back as a target read otherwise");
    } catch (const platform::PlatformError&) {
        // The first reading may refuse its text, but options it accepted must be accepted again.
        fail("the options written back as a target are refused");
    }
    return 0;
}
