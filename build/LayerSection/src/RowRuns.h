#pragma once
// Runs of rows [first, end) kept in order and apart from each other: the
// rows a layer wrote, the rows a plane or a packet may hold pixels in.
#include <algorithm>
#include <vector>

// Adds rows [first, end) to `runs`: the runs it touches become one. `Run`:
// any aggregate of int `first` and `end`.
template <class Run> void AddRun(std::vector<Run>& runs, int first, int end) {
    if (end <= first)
        return;
    auto from = std::lower_bound(runs.begin(), runs.end(), first,
                                 [](const Run& r, int row) { return r.end < row; });
    auto to = from;
    while (to != runs.end() && to->first <= end) {
        first = std::min(first, to->first);
        end = std::max(end, to->end);
        ++to;
    }
    from = runs.erase(from, to);
    runs.insert(from, Run{first, end});
}
