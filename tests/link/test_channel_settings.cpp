// The serial channel's text: what it fixes, and every way it is refused with code 64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/channel_settings.h"
#include "platform/platform_error.h"

namespace {

using devlink::ChannelSettings;
using devlink::Port;
using ports::Parity;

// One accepted text with every field the parser should make of it; the text also labels the
// failure messages.
struct AcceptedCase {
    std::string text;
    ChannelSettings expected;
};

// The arguments follow the order of the channel text, parity before data bits, while the line's
// own fields have the data bits first. Fields not set here keep their defaults.
ChannelSettings lineOn(Port port, int baud, Parity parity, int data, int stop) {
    ChannelSettings s;
    s.port = port;
    s.line = {.baud = baud, .dataBits = data, .parity = parity, .stopBits = stop};
    return s;
}

// Works on its own copy and overwrites every option field, so a case using it has to state each
// option value, even one the text leaves out.
ChannelSettings with(ChannelSettings s, bool raiseRts, int cts, int dsr, int cd, int tb, int rb) {
    s.raiseRts = raiseRts;
    s.ctsTimeoutMs = cts;
    s.dsrTimeoutMs = dsr;
    s.cdTimeoutMs = cd;
    s.transmitBufferBytes = tb;
    s.receiveBufferBytes = rb;
    return s;
}

// Compares field by field with non-fatal checks, so one run reports every field that differs. A
// field added to ChannelSettings needs a line here, or a wrong value in it goes unnoticed.
void expectSame(const ChannelSettings& got, const ChannelSettings& want, const std::string& text) {
    EXPECT_EQ(got.port, want.port) << text;
    EXPECT_EQ(got.line, want.line) << text;
    EXPECT_EQ(got.raiseRts, want.raiseRts) << text;
    EXPECT_EQ(got.ctsTimeoutMs, want.ctsTimeoutMs) << text;
    EXPECT_EQ(got.dsrTimeoutMs, want.dsrTimeoutMs) << text;
    EXPECT_EQ(got.cdTimeoutMs, want.cdTimeoutMs) << text;
    EXPECT_EQ(got.transmitBufferBytes, want.transmitBufferBytes) << text;
    EXPECT_EQ(got.receiveBufferBytes, want.receiveBufferBytes) << text;
}

TEST(ChannelSettings, ShouldReadTheLineSettingsAndOptions) {
    const ChannelSettings defaults{};
    // Only the buffer sizes follow the defaults. The other defaults are written out in the cases:
    // RTS raised, 1000 ms for CTS and DSR, 0 for CD.
    const int tb = defaults.transmitBufferBytes;
    const int rb = defaults.receiveBufferBytes;
    // CS, DS or CD without a number means 0. The cases with 65535 and 32767 hold the largest
    // accepted time-out and buffer size; the last case shows that small letters and blanks around
    // the commas are accepted.
    const std::vector<AcceptedCase> cases{
        {"COM1: 9600,E,7,2",
         with(lineOn(Port::Com1, 9600, Parity::Even, 7, 2), true, 1000, 1000, 0, tb, rb)},
        {"COM1: 9600,E,7,2,CS10,DS0,CD0,TB1,RB4000",
         with(lineOn(Port::Com1, 9600, Parity::Even, 7, 2), true, 10, 0, 0, 1, 4000)},
        {"COM2: 300,N,8,1,RS,CS,DS,CD,TB1,RB4000",
         with(lineOn(Port::Com2, 300, Parity::None, 8, 1), false, 0, 0, 0, 1, 4000)},
        // RS alone makes the CTS time-out 0; a CS after it still counts.
        {"COM1: 1200,O,7,1,RS",
         with(lineOn(Port::Com1, 1200, Parity::Odd, 7, 1), false, 0, 1000, 0, tb, rb)},
        {"COM1: 1200,O,7,1,RS,CS250",
         with(lineOn(Port::Com1, 1200, Parity::Odd, 7, 1), false, 250, 1000, 0, tb, rb)},
        {"COM1: 75,M,5,1,DS65535,CD 20,TB 32767",
         with(lineOn(Port::Com1, 75, Parity::Mark, 5, 1), true, 1000, 65535, 20, 32767, rb)},
        {"com2:19200, s ,6 , 2,rs,rb1",
         with(lineOn(Port::Com2, 19200, Parity::Space, 6, 2), false, 0, 1000, 0, tb, 1)},
    };
    for (const auto& c : cases)
        expectSame(devlink::parseChannelText(c.text), c.expected, c.text);
}

TEST(ChannelSettings, ShouldRefuseWhatTheChannelCannotTakeWithCode64) {
    // Several texts sit just past a limit: data bits 4 and 9, stop bits 0 and 3, DS65536, TB0,
    // RB32768. Parity together with 8 data bits is refused too, whatever the options.
    const std::vector<std::string> refused{
        "",
        "COM1",
        "COM3: 9600,E,7,2",
        "LPT1: 9600,E,7,2",
        "COM1 9600,E,7,2",
        "COM1: 9600,E,7",
        "COM1: 9601,E,7,2",
        "COM1: 0,E,7,2",
        "COM1: 99999999999999999999,E,7,2",
        "COM1: -9600,E,7,2",
        "COM1: ,E,7,2",
        "COM1: 9600,X,7,2",
        "COM1: 9600,EV,7,2",
        "COM1: 9600,,7,2",
        "COM1: 9600,E,4,2",
        "COM1: 9600,E,9,2",
        "COM1: 9600,E,7,0",
        "COM1: 9600,E,7,3",
        "COM1: 9600,E,7,1.5",
        "COM1: 9600,E,8,1",
        "COM1: 9600,O,8,1,RS,CS,DS,CD,TB1,RB4000",
        "COM1: 9600,M,8,2",
        "COM1: 9600,E,7,2,",
        "COM1: 9600,E,7,2,XX",
        "COM1: 9600,E,7,2,R",
        "COM1: 9600,E,7,2,RS5",
        "COM1: 9600,E,7,2,LF",
        "COM1: 9600,E,7,2,DS-1",
        "COM1: 9600,E,7,2,DS65536",
        "COM1: 9600,E,7,2,CSx",
        "COM1: 9600,E,7,2,TB",
        "COM1: 9600,E,7,2,TB0",
        "COM1: 9600,E,7,2,RB32768",
    };
    for (const auto& text : refused) {
        // Only PlatformError is caught. Another exception, say from converting the twenty-digit
        // baud rate, would end the test with the later texts untried.
        try {
            devlink::parseChannelText(text);
            ADD_FAILURE() << "accepted: \"" << text << "\"";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.code(), 64) << text;
        }
    }
}

TEST(ChannelSettings, ShouldChooseThePortByTheFirstFourCharacters) {
    // The match is exact and nothing is refused: whatever does not begin with COM1 in capitals
    // gives Com2, even the empty text and COM3, which parseChannelText refuses.
    const std::vector<std::pair<std::string, Port>> cases{
        {"COM1: 9600,E,7,2", Port::Com1},
        {"COM2: 9600,E,7,2", Port::Com2},
        {"COM1", Port::Com1},
        {"com1: 9600,E,7,2", Port::Com2},
        {"", Port::Com2},
        {"COM3", Port::Com2},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(devlink::portOf(text), port) << text;
}

} // namespace
