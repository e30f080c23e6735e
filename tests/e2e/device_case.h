// A case of the program with a collector behind COM1: the collector's memory and log in the
// case's directory, and the waits the device actions share.
#pragma once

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
};

} // namespace e2e
