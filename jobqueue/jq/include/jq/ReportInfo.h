#pragma once
// A job's build-report settings are the properties library's record
// (`CReportInfo`); jq only carries them with the job and stores them in the
// job's archive. The program that links both libraries registers the record's
// entry points here at start-up. Unregistered, jobs carry no report settings:
// a job without them is stored as the null object, and reading a job that
// carries some fails with a reason (nothing is guessed about the record).
// Thread rule: register before any job is read or copied; afterwards any
// thread.
#include "jq/jqExport.h"

#include <memory>

namespace platform::archive {
class ArchiveReader;
class ArchiveWriter;
} // namespace platform::archive

class CReportInfo;

namespace jq {

struct ReportInfoCalls {
    // Reads one object that must be a CReportInfo, or the null object (then
    // `info` is null). A new record is the caller's; false with the reason
    // kept on the reader.
    bool (*Load)(platform::archive::ArchiveReader& ar, CReportInfo*& info);
    // Writes the record as an object of this archive, or the null object.
    void (*Store)(platform::archive::ArchiveWriter& ar, const CReportInfo* info);
    // A new copy of the record (the record's own assignment).
    CReportInfo* (*Copy)(const CReportInfo& info);
    void (*Free)(CReportInfo* info);
};

// `calls` must outlive every job; null unregisters.
JQ_API void SetReportInfoCalls(const ReportInfoCalls* calls);
JQ_API const ReportInfoCalls* GetReportInfoCalls();

struct ReportInfoFree {
    void operator()(CReportInfo* info) const;
};
using ReportInfoPtr = std::unique_ptr<CReportInfo, ReportInfoFree>;

// Reads a job's report settings (the object or null) through the registered
// calls; without them only the null object reads.
bool LoadReportInfo(platform::archive::ArchiveReader& ar, ReportInfoPtr& info);
void StoreReportInfo(platform::archive::ArchiveWriter& ar, const CReportInfo* info);
ReportInfoPtr CopyReportInfo(const CReportInfo* info);

} // namespace jq
