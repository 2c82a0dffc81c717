#pragma once
// The job lists' columns and the texts of a job's row.
// Thread rule: any thread.
#include "VxJobViews/JobStation.h"

#include <string>
#include <vector>

class myel;

// The headers of the lists' columns, in order: the mode column only when the
// machine record enables 3 or more modes.
std::vector<std::string> JobColumns(const JobStation& station);
// A column's width from the unit w (the list's width shared by the columns
// but one); by column index, so the material column takes 3/4 w when there
// is no mode column.
int ColumnWidth(int column, int w);
// The unit w of a list `listWidth` pixels wide with a vertical scroll bar
// `scrollBarWidth` wide.
int ColumnUnit(int listWidth, int scrollBarWidth, int columns);

// A job's status as the lists show it; a job with slices shows how far it
// got, a job without slices no percentage.
std::string JobStatusText(const myel& job);
// "HH:MM" of the build: a completed job's actual time, else the estimate.
std::string JobBuildTime(const myel& job);

struct JobRow {
    int jobId = 0;
    std::vector<std::string> cells;
};
// The row of a job, one text per column of JobColumns.
JobRow FillJobRow(const myel& job, const JobStation& station);
