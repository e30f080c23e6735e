// A case of the program with a collector behind COM1: the collector's memory and log in the
// case's directory, and the waits the device actions share.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e/collector_log.h"
#include "e2e/program_case.h"

namespace e2e {

class DeviceCase : public ProgramCase {
protected:
    std::string memory() const { return path("collector.mem").string(); }
    std::string logPath() const { return path("collector.log").string(); }
    std::vector<LogEvent> log() const { return readCollectorLog(logPath()); }

    // count distinct records, each ending in LF.
    static std::string records(int count);

    // Types a file name into the dialog and presses Enter.
    void nameFile(std::string_view name);

    // From the main menu, uploads the count records the collector holds automatically to
    // auto.DAT, then interactively to inter.DAT answering every record, and back to the menu
    // after each; checks the file and both directions of the line, and hands each upload's log
    // to checkLog.
    void uploadInEachMode(int count, std::chrono::seconds timeout,
                          const std::function<void(const std::vector<LogEvent>&)>& checkLog = {});
};

} // namespace e2e
