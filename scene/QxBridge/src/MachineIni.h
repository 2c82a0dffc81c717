#pragma once
// The machine ini "varno.ini" in the Config folder of the data folder.
#include <string>

std::string MachineIniPath();
// A float value read as text and parsed as "%g"; `fallback` when the key is
// missing or does not parse.
float ReadMachineFloat(const char* section, const char* key, float fallback);
