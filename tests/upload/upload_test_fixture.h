// What the upload tests share: settings for saving and display, and the checks of every ending.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/files.h"
#include "screen/console.h"
#include "support/collector_fixture.h"
#include "upload/file_name_dialog.h"

namespace upload_tests {

inline const std::vector<std::pair<int, int>> kAlertTone{{600, 1}, {32767, 1}, {600, 1}};
inline const std::string kEndText = "End of transmission, Hit any key to continue.";

class UploadTest : public testing_support::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        save("YES");
    }

    void save(const char* setting, const std::string& fileName = "OUT.DAT") {
        settings.saveDataToFile = setting;
        program.fileName.outputFileName = fileName;
    }
    void display(const char* setting) { settings.displayData = setting; }
    void terminator(const char* setting) { settings.recordTerminator = setting; }

    std::string output() const { return readFile(dir() / "OUT.DAT"); }

    // What the main menu does before the next action: every channel closed, the whole screen
    // the text window again.
    void backToMenu() {
        program.link.port.closeAll();
        console.resetTextWindow();
    }

    void expectNothingOpen() const {
        EXPECT_FALSE(program.link.port.channelOpen());
        EXPECT_EQ(platform::openFileCount(), 0);
    }

    int count(std::string_view text, char byte) const {
        int n = 0;
        for (const char c : text)
            n += c == byte;
        return n;
    }

    // Every row of the screen joined, to find a message wherever its box put it.
    std::string screenText() const {
        std::string text;
        for (int row = 1; row <= 25; ++row)
            text += rowText(row) + "\n";
        return text;
    }
};

} // namespace upload_tests
