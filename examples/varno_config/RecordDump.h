#pragma once
// Every field of the records as "Record.field=value" lines (arrays as
// "Record.field[i]=value"), numbers in the C locale, floats with "%.9g" and
// doubles with "%.17g". Other tools read these lines: keep their form.
// Thread rule: any thread.
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <string>

void DumpMachineVar(std::string& out, const Machine_Var& machine);
void DumpMainFrameVar(std::string& out, const MainFrame_Var& frame);
void DumpGlobalProp(std::string& out, const GlobalProp& global);
