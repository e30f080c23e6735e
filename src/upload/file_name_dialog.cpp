// The output file name dialog's program-wide state.
#include "upload/file_name_dialog.h"

namespace upload {

std::string outputFileName;
bool insertMode = false;

} // namespace upload
