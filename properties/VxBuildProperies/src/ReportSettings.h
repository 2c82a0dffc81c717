#pragma once
// The library's report settings at start-up. Thread rule: any thread.
class CVxBuildProperiesApp;

// Reloads the library's record from "rcp.cfg" of that configuration, or the
// defaults when the file is missing or damaged.
void LoadReportSettings(const CVxBuildProperiesApp& app);
