// A line's character time, and its SPEED,PARITY,BITS,STOP text read back field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/line_settings.h"

namespace ports {
namespace {

TEST(LineSettings, ShouldTakeEachCharactersBitsRoundedUpToTheMicrosecond) {
    struct Case {
        LineSettings line;
        std::int64_t count;
        int bits;
        std::int64_t us;
    };
    const std::vector<Case> cases{
        {{.baud = 9600, .dataBits = 7, .parity = Parity::Even, .stopBits = 2}, 1, 11, 1146},
        {{.baud = 9600, .dataBits = 7, .parity = Parity::Even, .stopBits = 2}, 10, 11, 11459},
        {{.baud = 300, .dataBits = 8, .parity = Parity::None, .stopBits = 1}, 1, 10, 33334},
        {{.baud = 1200, .dataBits = 5, .parity = Parity::Mark, .stopBits = 1}, 3, 8, 20000},
        // A speed of 0 counts as 1 baud rather than dividing by it.
        {{.baud = 0, .dataBits = 7, .parity = Parity::Odd, .stopBits = 1}, 1, 10, 10'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lineSettingsText(c.line) + " x" + std::to_string(c.count));
        EXPECT_EQ(bitsPerCharacter(c.line), c.bits);
        EXPECT_EQ(characterTimeUs(c.line, c.count), c.us);
    }
}

TEST(LineSettings, ShouldReadTheFourFieldsAndNameTheFirstThatIsNotWrittenAsItMustBe) {
    struct Case {
        std::string text;
        LineFault fault;
        LineSettings line; // what the fields before any fault say, the rest left as they were
    };
    const std::vector<Case> cases{
        {"9600,E,7,2", LineFault::None, {9600, 7, Parity::Even, 2}},
        {"300,n,8,1", LineFault::None, {300, 8, Parity::None, 1}},
        {"19200,s,5,1", LineFault::None, {19200, 5, Parity::Space, 1}},
        // How a field is written, not whether a port takes it: the readers judge the values.
        {"0300,M,9,0", LineFault::None, {300, 9, Parity::Mark, 0}},
        {"9600,E,7", LineFault::FieldCount, {}},
        {"9600,E,7,2,", LineFault::FieldCount, {}},
        {"", LineFault::FieldCount, {}},
        {" 9600,E,7,2", LineFault::Speed, {}},
        {"+9600,E,7,2", LineFault::Speed, {}},
        {"-9600,E,7,2", LineFault::Speed, {}},
        {"99999999999,E,7,2", LineFault::Speed, {}},
        {",E,7,2", LineFault::Speed, {}},
        {"9600,EV,7,2", LineFault::Parity, {}},
        {"9600,,7,2", LineFault::Parity, {}},
        {"9600,X,7,2", LineFault::Parity, {}},
        {"9600,E, 7,2", LineFault::DataBits, {}},
        {"9600,E,7,1.5", LineFault::StopBits, {}},
        {"300,n,x,1", LineFault::DataBits, {300, 7, Parity::None, 2}},
        {"9600,E,7,2 ", LineFault::StopBits, {}},
        // The first faulty field is the one named.
        {"96x0,X,7,2", LineFault::Speed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const LineReading reading = readLineText(c.text);
        EXPECT_EQ(reading.fault, c.fault);
        EXPECT_EQ(reading.line, c.line);
        if (c.fault == LineFault::None) {
            EXPECT_EQ(readLineText(lineSettingsText(reading.line)).line, c.line);
        }
    }
}

} // namespace
} // namespace ports
