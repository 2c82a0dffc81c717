/*
 * Routes the loading, storing, copying and freeing of report settings through a table of calls
 * registered at run time. Without a table, jobs that have no settings still load and store, while
 * a stored settings object makes the load fail.
 */
#include "jq/ReportInfo.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <atomic>

namespace jq {

namespace {
// Only the pointer is kept, so a registered table must live as long as records or archives may use
// it.
std::atomic<const ReportInfoCalls*> g_pCalls{nullptr};
} // namespace

void SetReportInfoCalls(const ReportInfoCalls* calls) {
    g_pCalls.store(calls);
}
const ReportInfoCalls* GetReportInfoCalls() {
    return g_pCalls.load();
}

void ReportInfoFree::operator()(CReportInfo* info) const {
    // A record can only exist when the calls that made it are registered.
    if (const ReportInfoCalls* calls = g_pCalls.load(); info && calls)
        calls->Free(info);
}

bool LoadReportInfo(platform::archive::ArchiveReader& ar, ReportInfoPtr& info) {
    info.reset();
    if (const ReportInfoCalls* calls = g_pCalls.load()) {
        CReportInfo* raw = nullptr;
        const bool ok = calls->Load(ar, raw);
        // Ownership is taken before the result is looked at, so a record made by a failed load is
        // still freed.
        info.reset(raw);
        return ok;
    }
    platform::archive::ObjectTag tag;
    if (!ar.ReadObjectTag(tag))
        return false;
    // A null tag is the whole of an absent record, so there is nothing more to read.
    if (tag.kind != platform::archive::ObjectTag::Kind::Null)
        return ar.Fail("a job's report settings (" + tag.className +
                       ") cannot be read without the properties library");
    return true;
}

// A null object is written in place of missing settings, which keeps the fields after it where the
// reader expects them.
void StoreReportInfo(platform::archive::ArchiveWriter& ar, const CReportInfo* info) {
    if (const ReportInfoCalls* calls = g_pCalls.load(); info && calls)
        calls->Store(ar, info);
    else
        ar.WriteNullObject();
}

ReportInfoPtr CopyReportInfo(const CReportInfo* info) {
    const ReportInfoCalls* calls = g_pCalls.load();
    if (!info || !calls)
        return nullptr;
    return ReportInfoPtr(calls->Copy(*info));
}

} // namespace jq
