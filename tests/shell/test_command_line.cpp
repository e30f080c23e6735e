// The command line: commands, options with their values, the tail and the usage errors.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "shell/command_line.h"
#include "shell/main_flow.h"

using namespace shell;

namespace {

// Lets a test write its words as a braced list, without the program's name in front.
CommandLine parse(std::vector<std::string_view> words) {
    return parseCommandLine(words);
}

// Words that are not taken as options, or as their values, go to the tail, each with a space
// before it, so two words give " a /B". The tail alone decides the colour scheme.
TEST(CommandLineParser, ShouldKeepEveryWordThatIsNoOptionInTheTail) {
    struct Case {
        std::vector<std::string_view> words;
        std::string tail;
        bool alternative;
    };
    // The scheme is chosen by /b in either case, even inside a word such as x/by. A /b in a device
    // or log path must not count, which holds because an option's value stays out of the tail. The
    // word -- is dropped and ends the options, so --log after it is plain text. Without a command,
    // -o and -v are plain text too.
    const std::vector<Case> cases{
        {{}, "", false},
        {{"/b"}, " /b", true},
        {{"x/by"}, " x/by", true},
        {{"-v", "/b"}, " -v /b", true},
        {{"-o", "out"}, " -o out", false},
        {{"upload.dat"}, " upload.dat", false},
        {{"/B", "upload"}, " /B upload", true},
        {{"--com1", "/dev/serial/by-id/usb-x/b", "--log", "/b.log"}, "", false},
        {{"--com2", "sim:a.mem", "a", "/B"}, " a /B", true},
        {{"--", "--log", "/b"}, " --log /b", true},
        {{"--com1=/dev/serial/by-id/usb-x/b", "--log=/b.log", "x"}, " x", false},
        // Near a command's name but not of letters alone, or far from it: the tail's.
        {{"clear/b"}, " clear/b", true},
        {{"upload2"}, " upload2", false},
        {{"down", "uplaod"}, " down uplaod", false},
        {{"-H", "-v"}, " -H -v", false},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        // A word that looks almost like a command would set this error, so the check also proves
        // that the last cases are not mistaken for one.
        EXPECT_EQ(line.usageError, std::nullopt);
        EXPECT_EQ(line.command, Command::FullScreen);
        EXPECT_EQ(line.tail, c.tail);
        EXPECT_EQ(wantsAlternativeScheme(line.tail), c.alternative);
    }
}

TEST(CommandLineParser, ShouldTakeEachOptionWithItsValue) {
    // The options may come in any order; the name, not the position, picks the slot, with COM1 at
    // index 0 and COM2 at index 1.
    const CommandLine full = parse({"--com2", "/dev/ttyUSB1", "--log", "v.log", "--com1", "sim:x"});
    EXPECT_EQ(full.comDevice[0], "sim:x");
    EXPECT_EQ(full.comDevice[1], "/dev/ttyUSB1");
    EXPECT_EQ(full.logFile, "v.log");

    // The single dash is a value here, although it starts like an option, and the port name is
    // accepted in lower case.
    const CommandLine upload =
        parse({"upload", "--port", "com2", "-o", "-", "--clear-after", "--stall-timeout", "2.5",
               "--quiet", "--com2", "sim:y", "--log", "u.log"});
    EXPECT_EQ(upload.usageError, std::nullopt);
    EXPECT_EQ(upload.command, Command::Upload);
    EXPECT_EQ(upload.port, 2);
    EXPECT_EQ(upload.output, "-");
    EXPECT_TRUE(upload.clearAfter);
    EXPECT_DOUBLE_EQ(upload.stallTimeoutSeconds, 2.5);
    // Numbers may lack the digits before or after the point or have an exponent. 86400 seconds,
    // one day, is the highest limit accepted.
    for (const auto& [text, seconds] : std::vector<std::pair<std::string_view, double>>{
             {".5", 0.5}, {"1e1", 10}, {"3.", 3}, {"86400", 86400}})
        EXPECT_DOUBLE_EQ(parse({"upload", "--stall-timeout", text}).stallTimeoutSeconds, seconds)
            << text;
    EXPECT_TRUE(upload.quiet);
    EXPECT_EQ(upload.comDevice[1], "sim:y");
    EXPECT_EQ(upload.logFile, "u.log");
    // A command leaves no tail: an extra word after it is an error, not text to keep.
    EXPECT_EQ(upload.tail, "");

    // Port and output stay empty when not given, so that a caller can tell this from a choice; the
    // stall limit has a real default of 30 seconds.
    const CommandLine defaults = parse({"upload"});
    EXPECT_EQ(defaults.port, std::nullopt);
    EXPECT_EQ(defaults.output, std::nullopt);
    EXPECT_FALSE(defaults.clearAfter);
    EXPECT_DOUBLE_EQ(defaults.stallTimeoutSeconds, 30);

    // The word --yes is required with clear; without it the parse fails, as the refused cases
    // below show.
    const CommandLine clear = parse({"clear", "--yes", "--port", "COM1"});
    EXPECT_EQ(clear.usageError, std::nullopt);
    EXPECT_EQ(clear.command, Command::Clear);
    EXPECT_TRUE(clear.yes);
    EXPECT_EQ(clear.port, 1);
}

TEST(CommandLineParser, ShouldTakeTheLineTheWaitAndTheTraceOfTheScreenlessCommands) {
    const CommandLine upload = parse({"upload", "--line", "300,n,8,1", "--terminator", "etx",
                                      "--wait-device", "20", "--trace", "t.txt"});
    EXPECT_EQ(upload.usageError, std::nullopt);
    // Parity and terminator are stored in upper case whatever was typed, so n becomes N and etx
    // becomes ETX.
    EXPECT_EQ(upload.lineChoice, (LineChoice{"300", "N", "8", "1"}));
    EXPECT_EQ(upload.terminator, "ETX");
    EXPECT_EQ(upload.waitDeviceSeconds, 20);
    EXPECT_EQ(upload.traceFile, "t.txt");

    // The same options hold for clear, and the device wait takes fractions of a second.
    const CommandLine clear = parse({"clear", "--yes", "--line", "9600,E,7,2", "--terminator", "CR",
                                     "--stall-timeout", "4", "--wait-device", "0.5"});
    EXPECT_EQ(clear.usageError, std::nullopt);
    EXPECT_EQ(clear.lineChoice, (LineChoice{"9600", "E", "7", "2"}));
    EXPECT_EQ(clear.terminator, "CR");
    EXPECT_DOUBLE_EQ(clear.stallTimeoutSeconds, 4);
    EXPECT_EQ(clear.waitDeviceSeconds, 0.5);

    // The trace works without a command as well, while --line and --wait-device are refused there.
    const CommandLine full = parse({"--trace", "t.txt", "/b"});
    EXPECT_EQ(full.command, Command::FullScreen);
    EXPECT_EQ(full.traceFile, "t.txt");
    EXPECT_EQ(full.tail, " /b");

    const CommandLine defaults = parse({"upload"});
    EXPECT_EQ(defaults.lineChoice, std::nullopt);
    EXPECT_EQ(defaults.terminator, std::nullopt);
    EXPECT_EQ(defaults.waitDeviceSeconds, std::nullopt);
    EXPECT_EQ(defaults.traceFile, std::nullopt);
}

TEST(CommandLineParser, ShouldTakeAValueAfterAnEqualsSignAsTheNextWord) {
    struct Case {
        std::vector<std::string_view> spaced;
        std::vector<std::string_view> joined;
    };
    // Both spellings must parse alike. After -- nothing is divided, so --com1=x stays one word of
    // the tail. The short -o keeps its value as a separate word in both lists, because -o=x is
    // refused.
    const std::vector<Case> cases{
        {{"--com1", "/dev/ttyUSB0"}, {"--com1=/dev/ttyUSB0"}},
        // Only the first "=" divides: a device's own options keep theirs.
        {{"--com2", "sim:a.mem?term=CR&log=x.log", "/b"},
         {"--com2=sim:a.mem?term=CR&log=x.log", "/b"}},
        {{"--log", "v.log", "--", "--com1=x"}, {"--log=v.log", "--", "--com1=x"}},
        {{"upload", "--port", "com2", "--stall-timeout", "2.5", "--com1", "sim:x", "--log", "u.log",
          "-o", "f"},
         {"upload", "--port=com2", "--stall-timeout=2.5", "--com1=sim:x", "--log=u.log", "-o",
          "f"}},
        {{"clear", "--yes", "--port", "COM1", "--com1", "rfc2217://127.0.0.1:2217"},
         {"clear", "--yes", "--port=COM1", "--com1=rfc2217://127.0.0.1:2217"}},
        {{"upload", "--line", "300,N,8,1", "--terminator", "CR", "--wait-device", "20", "--trace",
          "t=1.txt"},
         {"upload", "--line=300,N,8,1", "--terminator=CR", "--wait-device=20", "--trace=t=1.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.joined));
        const CommandLine joined = parse(c.joined);
        // Needed beside the comparison: two parses that failed with the same message would be
        // equal as well.
        EXPECT_EQ(joined.usageError, std::nullopt);
        EXPECT_TRUE(joined == parse(c.spaced));
    }
}

TEST(CommandLineParser, ShouldChooseThePrintingCommands) {
    struct Case {
        std::vector<std::string_view> words;
        Command command;
    };
    // The first printing option decides, so --version before --help gives the version. One may
    // also follow a command and its options, and it wins over a misspelt first word, which would
    // be an error otherwise.
    const std::vector<Case> cases{
        {{"--help"}, Command::Help},
        {{"/b", "--version"}, Command::Version},
        {{"--com1", "sim:a", "--list-ports"}, Command::ListPorts},
        {{"--version", "--help"}, Command::Version},
        {{"upload", "--help"}, Command::Help},
        {{"clear", "--help"}, Command::Help},
        {{"-h"}, Command::Help},
        {{"/b", "-V"}, Command::Version},
        {{"upload", "-o", "x", "-h"}, Command::Help},
        // The printing options print whatever the first word is.
        {{"uplaod", "--help"}, Command::Help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.usageError, std::nullopt);
        EXPECT_EQ(line.command, c.command);
    }
}

TEST(CommandLineParser, ShouldRefuseWhatIsNoValidCommandLine) {
    // Besides missing values and unknown options, these cover options given to the wrong command.
    // Among the numbers are forms that a general parser such as strtod takes: a plus sign, a
    // leading space, hexadecimal and inf. 9223372036854 seconds are 9223372036854000000
    // microseconds, less than one second short of the signed 64-bit limit, so adding a clock
    // reading could overflow. Clearing after an upload needs an output file, and the port and
    // --quiet do not replace it.
    const std::vector<std::vector<std::string_view>> cases{
        {"--bogus"},
        {"/b", "--com3", "x"},
        {"--com1"},
        {"--com1", ""},
        {"--port", "COM1"},
        {"-o", "x", "--quiet"},
        {"upload", "extra"},
        {"upload", "-v"},
        {"upload", "--yes"},
        {"upload", "--port", "COM3"},
        {"upload", "--stall-timeout", "0"},
        {"upload", "--stall-timeout", "-1"},
        {"upload", "--stall-timeout", "5s"},
        {"upload", "--stall-timeout", "inf"},
        {"upload", "--stall-timeout", "+5"},
        {"upload", "--stall-timeout", " 5"},
        {"upload", "--stall-timeout", "0x10"},
        {"upload", "--stall-timeout", "1e999"},
        {"upload", "--stall-timeout", "1.5.2"},
        // Longer than a day: waits add the limit to the clock in microseconds.
        {"upload", "--stall-timeout", "86400.5"},
        {"upload", "--stall-timeout", "9223372036854"},
        {"upload", "-o"},
        {"upload", "--list-ports"},
        {"clear"},
        {"clear", "--yes", "-o", "x"},
        {"clear", "--yes", "--clear-after"},
        // Only the setup screen's choices, and no parity bit with 8 data bits.
        {"upload", "--line", "9601,E,7,2"},
        {"upload", "--line", "9600,X,7,2"},
        {"upload", "--line", "9600,EVEN,7,2"},
        {"upload", "--line", "9600,E,6,2"},
        {"upload", "--line", "9600,E,7,3"},
        {"upload", "--line", "9600,E,8,1"},
        {"upload", "--line", "9600,E,7"},
        {"upload", "--line", "9600,E,7,2,"},
        {"upload", "--line", "9600,,7,2"},
        {"upload", "--line", " 9600,E,7,2"},
        {"upload", "--terminator", "CRLF"},
        {"upload", "--terminator", "NUL"},
        {"upload", "--wait-device", "0"},
        {"upload", "--wait-device", "86401"},
        {"upload", "--wait-device", "soon"},
        {"upload", "--trace"},
        {"--line", "9600,E,7,2"},
        {"--wait-device", "5"},
        {"--com1="},
        {"--bogus=1"},
        {"--help=yes"},
        {"upload", "--quiet=1"},
        {"upload", "--port=COM3"},
        {"upload", "-o=x"},
        {"clear", "--yes=1"},
        {"upload", "-V"},
        {"clear", "--yes", "-h=1"},
        // A device written wrong, before anything is opened.
        {"--com1", "rfc2217://127.0.0.1"},
        {"upload", "--com2", "rfc2217://[::1]:0"},
        {"clear", "--yes", "--com1", "sim:"},
        {"--com2=sim:x.mem?bogus=1"},
        {"upload", "--com1", "sim:x.mem?dsr-delay=soon", "-o", "x"},
        // The records would be lost.
        {"upload", "--clear-after"},
        {"upload", "--clear-after", "--quiet", "--com1", "sim:x"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(testing::PrintToString(words));
        const CommandLine line = parse(words);
        // Must be an assertion that stops the test, because the next check dereferences the
        // message.
        ASSERT_TRUE(line.usageError.has_value());
        EXPECT_FALSE(line.usageError->empty());
    }
    // The message has to name the word at fault. Reading it without a check is possible because
    // the same words are the first case of the loop above.
    EXPECT_NE(parse({"--bogus"}).usageError->find("--bogus"), std::string::npos);
    EXPECT_EQ(parse({"--version=2"}).usageError, "--version takes no value");
    // An equals sign with nothing after it is an empty value, and the message differs from the one
    // for an option that takes none.
    EXPECT_EQ(parse({"upload", "--stall-timeout="}).usageError,
              "--stall-timeout needs a non-empty value");
    // A wrong device is reported with the option, the text as given and the expected form, so the
    // user can see which port is meant.
    EXPECT_EQ(parse({"--com1", "rfc2217://127.0.0.1"}).usageError,
              "--com1 rfc2217://127.0.0.1: not rfc2217://HOST:PORT (such as "
              "rfc2217://127.0.0.1:2217)");
}

// A near miss in the first word is an error and not tail text, since the program would otherwise
// open the full screen when a command was meant.
TEST(CommandLineParser, ShouldNameTheCommandAMisspeltFirstWordMeant) {
    struct Case {
        std::vector<std::string_view> words;
        std::string_view meant;
    };
    // The distance covers up to two slips here: uploaded has two letters too many, clr lacks two,
    // and pulaod has two pairs swapped. Case alone is enough as well, as UPLOAD is not taken as
    // the command itself. A word with other characters than letters, such as upload2, goes to the
    // tail instead, and so does a misspelling after the first word.
    const std::vector<Case> cases{
        {{"uplaod", "-o", "x.dat"}, "upload"}, // two letters swapped
        {{"uplod"}, "upload"},
        {{"UPLOAD"}, "upload"},
        {{"pulaod", "/b"}, "upload"},
        {{"uploaded"}, "upload"},
        {{"clera", "--yes"}, "clear"},
        {{"Clear"}, "clear"},
        {{"lear"}, "clear"},
        {{"clr"}, "clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        // The message quotes the word as typed, capitals included, and offers the command in lower
        // case.
        EXPECT_EQ(parse(c.words).usageError, "unknown command '" + std::string(c.words[0]) +
                                                 "'; did you mean '" + std::string(c.meant) + "'?");
    }
}

} // namespace
