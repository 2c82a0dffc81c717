#include "VxJobViews/HeadDetails.h"
#include "VxJobViews/JobCommands.h"

#include "JobTexts.h"

#include "jq/Myel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace head_details {

// The first three names of a model material list, blanks trimmed.
std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> out;
    for (const std::string& name : job_texts::Split(list)) {
        if (out.size() == 3)
            break;
        out.push_back(job_texts::Trim(name));
    }
    out.resize(3);
    return out;
}

int EstimateGrams(float value) {
    return std::max(1, job_texts::RoundedInt(double(value) / 1000));
}

// What a job used: at least a gram once it used anything, and 0 while it
// has used nothing (a job that never started did not take a gram).
int ActualGrams(float value) {
    return value > 0 ? std::max(1, job_texts::RoundedInt(value)) : 0;
}

std::string HoursMinutes(long long seconds) {
    char out[32];
    std::snprintf(out, sizeof(out), "%2.2lld:%2.2lld", seconds / 3600, (seconds % 3600) / 60);
    return out;
}

} // namespace head_details

std::vector<ResinRecord> ReadResinRecords(const std::vector<uint8_t>& bytes) {
    std::vector<ResinRecord> out;
    auto word = [&bytes](std::size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    for (std::size_t at = 0; at + 12 <= bytes.size() && out.size() < kMaxResinRecords; at += 12)
        out.push_back({word(at), word(at + 4), word(at + 8)});
    return out;
}

std::string PanelDateTime(std::time_t t) {
    std::tm parts{};
    if (t < 0 || !localtime_r(&t, &parts))
        return "Invalid DateTime";
    char date[64], time[64];
    if (!std::strftime(date, sizeof(date), "%x", &parts) ||
        !std::strftime(time, sizeof(time), "%H:%M", &parts))
        return "Invalid DateTime";
    return std::string(date) + " at " + time;
}

CHeadJobPanels::CHeadJobPanels() {
    ClearTimes();
    m_Texts[40002] = "Support";
    for (int id = 278; id <= 288; ++id)
        m_Texts[id];
    for (int id = 500; id <= 503; ++id)
        m_Texts[id];
}

void CHeadJobPanels::ClearTimes() {
    // The time panel's labels stand with empty values until a fill writes
    // them; a waiting job's fill leaves the start, finish and slice lines as
    // they are, so a raw placeholder would otherwise reach the user.
    m_Texts[1040] = "Job Started:   ";
    m_Texts[1041] = "Job Finish:    ";
    m_Texts[1042] = "Time:          ";
    m_Texts[1044] = "Slices:        ";
    m_nMin = 0, m_nMax = 100, m_nPos = 0;
}

void CHeadJobPanels::ShowHeadJobDetails(const myel& job, const JobStation& station,
                                        const std::vector<ResinRecord>& records, std::time_t now) {
    Consumption(job, station, records);
    Times(job, now);
}

void CHeadJobPanels::Consumption(const myel& job, const JobStation& station,
                                 const std::vector<ResinRecord>& records) {
    using head_details::ActualGrams;
    using head_details::EstimateGrams;
    const bool single = job.sResin.find(',') == std::string::npos;
    const std::vector<std::string> names =
        single ? std::vector<std::string>{job.sResin, "", ""} : head_details::Names(job.sResin);
    const bool three = !single && !names[2].empty();
    m_Texts[278] = names[0].empty() ? "" : station.Display(names[0]);
    m_Texts[279] = names[1].empty() ? "" : station.Display(names[1]);
    m_Texts[500] = names[2].empty() ? "" : station.Display(names[2]);
    m_Texts[40002] = station.currentSupport;

    // What is still needed of a material: its estimate less the amount the
    // printer's records tell for that same material (a record's third
    // value), in grams. The records tell them in the order the engine keeps
    // a job's figures, whatever tank each record weighs: the job's first
    // model material, the support, its second, its third; the waste's record
    // comes last and tells none. A job of one material has its one figure
    // first, whichever of the printer's tanks holds that material.
    const int count = int(records.size());
    auto available = [&records, count](int record) -> long long {
        return record >= 0 && record < count - 1 ? records[std::size_t(record)].third : 0;
    };
    constexpr int kModelRecord[] = {0, 2, 3}, kSupportRecord = 1;
    auto modelTank = [&](int i) -> long long { return available(kModelRecord[i]); };
    auto required = [](int estimate, long long held) {
        return std::to_string(std::max<long long>(0, estimate - held));
    };
    const int e1 = EstimateGrams(job.afModelCmptn[0]), e2 = EstimateGrams(job.afModelCmptn[1]),
              e3 = EstimateGrams(job.afModelCmptn[2]), es = EstimateGrams(job.fSpprtCmptn);
    struct Column {
        int estimated, actual, required;
        bool shown;
        int estimate;
        float act;
        long long held;
    };
    const Column columns[] = {
        {280, 283, 286, true, e1, job.afActModelCmptn[0], modelTank(0)},
        {281, 284, 287, !single, e2, job.afActModelCmptn[1], modelTank(1)},
        {503, 501, 502, three, e3, job.afActModelCmptn[2], modelTank(2)},
        {282, 285, 288, true, es, job.fActSpprtCmptn, available(kSupportRecord)},
    };
    const bool preparing = job.iState == 1;
    for (const Column& c : columns) {
        m_Texts[c.estimated] = c.shown && !preparing ? std::to_string(c.estimate) : "";
        m_Texts[c.actual] = c.shown ? std::to_string(ActualGrams(c.act)) : "";
        m_Texts[c.required] = c.shown && !preparing ? required(c.estimate, c.held) : "";
    }
}

void CHeadJobPanels::Times(const myel& job, std::time_t now) {
    // The texts a fill leaves are those of the job they were written for:
    // another job at the head (one that never started, behind a finished
    // one) starts from the empty labels, not from its predecessor's start,
    // finish, slices and full bar.
    if (CommandId(job) != m_nTimesJob) {
        ClearTimes();
        m_nTimesJob = CommandId(job);
    }
    const int state = job.iState;
    if (job.afModelCmptn[0] <= 0 && job.iCurSlice <= job.iContSlice && state != 0 && state != 4) {
        m_Texts[1040].clear();
        m_Texts[1041].clear();
        m_Texts[1042].clear();
        return;
    }
    const long long left = job.iSpare != 0 ? job.iSpare : job.iTime;
    m_Texts[1042] = "Time Remaining (HH:MM) :    " + head_details::HoursMinutes(left);
    const std::string started =
        (job.iContSlice > 0 ? "Job Resume: " : "Job Start:  ") + PanelDateTime(job.tStart);
    if (state == 0 || state == 4) {
        m_Texts[1040] = started;
        m_Texts[1041] = "Job Finish: " + PanelDateTime(now + left);
    } else if (job.iCurSlice < job.iNumSlices && state != 5 && state != 1 && state != 11 &&
               state != 12) {
        if (state == 8) {
            m_Texts[1041].clear();
        } else {
            m_Texts[1041] = "Job Stopped: " + PanelDateTime(job.tEnd);
            m_Texts[1040].clear();
        }
    } else if (state == 5) {
        m_Texts[1040] = started;
        m_Texts[1041] = "Job Finished " + PanelDateTime(job.tEnd);
    } else if (state == 8) {
        m_Texts[1041].clear();
    }
    char text[96];
    switch (state) {
    case 0:
    case 2:
    case 6:
        m_nMin = 0;
        m_nMax = job_texts::Clamped(job.iNumSlices - 1LL);
        m_nPos = job.iCurSlice == -1 ? job.iContSlice : job.iCurSlice;
        std::snprintf(text, sizeof(text),
                      state == 0 ? "Slices: Send %d of %d slices" : "Slices: Built %d of %d slices",
                      m_nPos, job.iNumSlices);
        m_Texts[1044] = text;
        break;
    case 1:
    case 7:
        m_Texts[1044] = "Slices: 0 ";
        m_nPos = 0;
        break;
    case 5:
        m_Texts[1042].clear();
        std::snprintf(text, sizeof(text), "Slices: %d ", job.iNumSlices);
        m_Texts[1044] = text;
        m_nMin = 0;
        m_nMax = job_texts::Clamped(job.iNumSlices - 1LL);
        m_nPos = m_nMax;
        break;
    default:
        break;
    }
}
