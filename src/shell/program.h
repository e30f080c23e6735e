// The program's records, in the one object main makes and hands down.
//
// Each record is defined by the subsystem that owns it; what uses one is handed that record
// (or a small context of references), never the whole program. Nothing of it lives at namespace
// scope, so a test makes as many programs as it likes.
#pragma once

#include "link/device_link.h"
#include "params/comm_parameters.h"
#include "platform/key_source.h"
#include "screen/console.h"
#include "shell/error_handler.h"
#include "upload/file_name_dialog.h"
#include "upload/upload_session.h"

namespace shell {

struct Program {
    // The full screen's program: the console is the device protocol's key source.
    Program() : link(console) {}
    // A program whose device actions take their keys, clock and waits from keys, which
    // outlives it.
    explicit Program(platform::KeySource& keys) : link(keys) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The console with its colour scheme and the cells under its message box.
    screen::Console console;
    // The parameters, their option tables and the current choices.
    params::ParameterSet parameters;
    // The port's registers, the held device and channel, the detection timer, the device
    // ending and the clear's reply.
    devlink::DeviceLink link;
    // The output file name and the line editor's insert mode.
    upload::FileNameDialogState fileName;
    upload::UploadTally uploadTally;
    // The errors and time-outs the full screen reported, with their reasons.
    ReportedErrors reportedErrors;
};

} // namespace shell
