#pragma once
// The details of the job at the head of the queue: the time panel (start,
// finish, time left, slices and their progress) and the consumption panel
// (each material's estimated, actual and still required grams). The panels
// keep their texts between fills, as a window would.
// Thread rule: one thread at a time.
#include "VxJobViews/JobStation.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

class myel;

// One container's status as the server reports it: three unsigned 32-bit
// words, in grams.
struct ResinRecord {
    uint32_t capacity = 0;
    uint32_t amount = 0;
    uint32_t third = 0;
};
// The records of a status reply (12 bytes each; at most kMaxResinRecords,
// a trailing part record ignored).
inline constexpr int kMaxResinRecords = 16;
std::vector<ResinRecord> ReadResinRecords(const std::vector<uint8_t>& bytes);

class CHeadJobPanels {
public:
    CHeadJobPanels();

    // Fills both panels from the head job, the material status just read and
    // the time now.
    void ShowHeadJobDetails(const myel& job, const JobStation& station,
                            const std::vector<ResinRecord>& records, std::time_t now);
    // The consumption panel again from a material status read since: what
    // the head job still requires follows the printer's records, not only
    // a change of the list.
    void ShowHeadConsumption(const myel& job, const JobStation& station,
                             const std::vector<ResinRecord>& records) {
        Consumption(job, station, records);
    }

    // The text of control `id` (the ids of both panels).
    const std::map<int, std::string>& Texts() const { return m_Texts; }
    int ProgressMin() const { return m_nMin; }
    int ProgressMax() const { return m_nMax; }
    int ProgressPos() const { return m_nPos; }

private:
    void Consumption(const myel& job, const JobStation& station,
                     const std::vector<ResinRecord>& records);
    void Times(const myel& job, std::time_t now);
    // The time panel as before its first fill: labels, an empty bar.
    void ClearTimes();

    std::map<int, std::string> m_Texts;
    int m_nMin = 0, m_nMax = 100, m_nPos = 0;
    // The job (its key) the time panel's texts were written for; -1 none.
    int m_nTimesJob = -1;
};

// A time as the panels write it: the date and the time without seconds in
// the user's locale, joined by " at ".
std::string PanelDateTime(std::time_t t);
