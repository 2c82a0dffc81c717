#pragma once
// Coating files (".zmx" beside a material-mix parameter file ".cmt"): the
// coating materials of a mix and, per material, coating thicknesses by wall
// width and surface finish. Thread rule: any thread.
#include "VxBuildProperies/MainFrame_Var.h"

#include "platform/Encoded.h"

#include <string>

// Reads the coating file of the parameter file `path` into the record: its
// shell sections (cleared first), coating names, iCoating, shell_section_num
// and coatPhaseThick. False with `reason` set when `path` holds no ".cmt",
// the coating file cannot be read, or a line breaks the file's rules (values
// stored before that line stay).
bool ReadCoatPhaseFile(const std::string& path, MainFrame_Var& frame,
                       const platform::encoded::Key& key, std::string* reason = nullptr);

// The same over the text of a coating file.
bool ReadCoatPhaseText(const std::string& text, MainFrame_Var& frame,
                       std::string* reason = nullptr);
