#pragma once
// The library's report settings at start-up. Thread rule: any thread.
#include <string>

class CVxBuildProperiesApp;

// Reloads the library's record from "rcp.cfg" of that configuration, or the
// defaults when the file is missing or damaged.
void LoadReportSettings(const CVxBuildProperiesApp& app);

// Stores the library's record in "rcp.cfg". False with the operator's message
// when the file cannot be written; the record in memory is unchanged.
bool SaveReportSettings(std::string& message);
