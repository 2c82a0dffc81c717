#pragma once
// Feature-extent lookup tables: points that map a feature extent to an offset
// (selective offset, outline gap), per axis, from the lines
// "Feature Extent <table> <axis> <extent> = <offset>" of an ini section.
// Thread rule: any thread.
#include "platform/Profile.h"

#include <functional>
#include <string>

// Number of points read into the two rows (50 floats each), 0 when the table
// is missing (rows untouched), -2 for a line that cannot be read, -3 for points
// that do not rise or rise too steeply (rows untouched). Points beyond 50 are
// left out with a log line. `log` receives the log lines.
int ReadFeatureExtentLut(const platform::profile::Document& doc, const std::string& section,
                         float* extentRow, const std::string& tableName,
                         const std::string& displayName, float* offsetRow, bool isX,
                         const std::function<void(const std::string&)>& log);
