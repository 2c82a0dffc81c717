#pragma once
// The program ZMdesign: its start (log, database, machine query, material
// list, settings, the resolution question), its command line and its run.
//
//   ZMdesign [UNIT.zmu] [--ini DIR] [--data DIR] [--list-commands]
//            [--command ID]... [--save-as PATH] [--screenshot FILE] [--quit]
//
// Thread rule: the main thread.
#include "ZMdesign/Designer.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <functional>
#include <string>

namespace zmd {

// Takes the machine's resolution into the designer's settings: without a
// question when a stored value is not positive, after `ask` ("Use Mashine
// Resolution?") when one differs by 0.1 % or more. False when nothing was
// taken.
ZMDESIGNUI_API bool TakeMachineResolution(CDesigner& designer, const std::function<bool()>& ask);

// The bus error's text of the machine query's first failure message.
ZMDESIGNUI_API std::string MachineQueryError(const std::string& message);

ZMDESIGNUI_API int RunDesignerProgram(int argc, char** argv);

} // namespace zmd
