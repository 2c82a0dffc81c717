#pragma once
// The tray's build parameters as the tray document keeps them in the user
// data of its scene (sections "Process", "Carpet", "Improve support", the
// three "<grid> Grid" sections and "Grid"): read into a process record, and
// written from one. Thread rule: one thread at a time per scene.
#include "VxBuildProperies/MainFrame_Var.h"

#include <string>

class VxScene;

// Reads the tray's parameters into `frame`. A required value that is missing
// or empty stops the read with false and its reason ("Bad VTF - ...") in
// `error`: the fields read before it keep their new values, those after it
// their old ones.
bool LoadTrayBuildParams(VxScene& scene, MainFrame_Var& frame, std::string& error);

// Writes the tray's parameters of `frame` into the scene. `stationIni` gives
// the tray box ([VxTray]), `machineIni` the material and machine type.
void StoreTrayBuildParams(VxScene& scene, const MainFrame_Var& frame, const std::string& stationIni,
                          const std::string& machineIni);

// The three grid groups in the order of the grid styles 0 to 2, and the name
// of style 3.
inline constexpr const char* kGridNames[4] = {"Standard", "Heavy", "Lite", "Auto"};
