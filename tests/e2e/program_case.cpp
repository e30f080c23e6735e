// Scratch directories and start-up of the program for the end-to-end cases.
#include "e2e/program_case.h"

#include "e2e/screen_text.h"

#include <cstdlib>
#include <fstream>

namespace e2e {

// Gives each case a fresh scratch directory, starts the program in it and removes it afterwards.
// SetUp has to run first, since the start options and the file helpers all build on dir_. Screen
// waits poll the case's session s, while readFile and writeFile go straight to the disk.
void ProgramCase::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "vokitra-e2e-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
}

void ProgramCase::TearDown() {
    // Ended before the removal, because the directory is the program's working directory and it
    // could still write there.
    if (!s.exited())
        s.kill(SIGKILL);
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

StartOptions ProgramCase::programOptions(std::vector<std::string> args,
                                         std::vector<std::pair<std::string, std::string>> env,
                                         std::string term) const {
    return StartOptions{.binary = VOKITRA_BINARY,
                        .args = std::move(args),
                        .env = std::move(env),
                        .workingDirectory = dir_.string(),
                        .term = std::move(term)};
}

void ProgramCase::startProgram(std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env,
                               std::string term) {
    s.start(programOptions(std::move(args), std::move(env), std::move(term)));
}

::testing::AssertionResult ProgramCase::waitForScreenText(std::string_view text,
                                                          std::chrono::milliseconds timeout) {
    const std::string wanted = cp437(text);
    return s.waitFor(
        [&](const VtermSession& t) {
            // Rows count from 1, and the text must lie within a single row; text wrapped onto the
            // next is not found.
            for (int r = 1; r <= t.rows(); ++r)
                if (t.rowText(r).find(wanted) != std::string::npos)
                    return true;
            return false;
        },
        timeout, text);
}

std::string ProgramCase::readFile(const std::string& name) const {
    // A missing file reads as an empty string, the same as an empty one.
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void ProgramCase::writeFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace e2e
