// The printer's material data asked for by another thread while a job's
// sending thread owns the printer link.
#include "LayerSectionApp.h"

#include "LayerSection/LayerSection.h"
#include "LayerSection/PrinterLink.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterRecords.h"
#include "platform/Format.h"

#include <chrono>
#include <cstring>
#include <thread>

using platform::format::Format;

namespace {

// How long a caller waits for the sending thread: it serves the query after
// the layer it is sending, or within its waits for the printer.
constexpr int kMaterialQueryWaitMs = 5000;

} // namespace

// Posts one query in the shared members and sleeps until the sending thread clears
// m_bMaterialQuery. ServeMaterialData clears it with a result, SetSendLoopRunning(false) without
// one. The caller's record is overwritten only for Answered and NoAnswer.
CLayerSectionApp::MaterialQuery
CLayerSectionApp::RequestMaterialData(Machine_Var& record, const std::vector<std::string>& names,
                                      int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_MaterialQueryMutex);
    // The sending thread must not wait here: it is the one that serves the query, so it would
    // block itself until the timeout.
    if (!m_bSendLoopRunning || m_MaterialQueryServer.load() == std::this_thread::get_id())
        return MaterialQuery::NoJob;
    // There is room for one query only; a second caller is turned away at once rather than queued.
    if (m_bMaterialQuery)
        return MaterialQuery::Busy;
    m_MaterialQueryRecord = record;
    m_MaterialQueryNames = names;
    // Results of the previous query are cleared before the flag announces the new one, all under
    // the same lock.
    m_bMaterialQueryAnswered = false;
    m_bMaterialQueryServed = false;
    m_bMaterialQuery = true;
    // Waiting releases the mutex, which lets the sending thread take the query. The predicate
    // guards against spurious wake-ups, and a negative timeout counts as 0.
    if (!m_MaterialQueryServed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                        [this] { return !m_bMaterialQuery; })) {
        m_bMaterialQuery = false; // withdrawn: a late serving finds nothing
        return MaterialQuery::TimedOut;
    }
    // The flag was cleared without a serving, so the send loop ended while the caller waited.
    if (!m_bMaterialQueryServed)
        return MaterialQuery::NoJob;
    record = m_MaterialQueryRecord;
    return m_bMaterialQueryAnswered ? MaterialQuery::Answered : MaterialQuery::NoAnswer;
}

void CLayerSectionApp::SetSendLoopRunning(bool running) {
    std::lock_guard<std::mutex> lock(m_MaterialQueryMutex);
    m_bSendLoopRunning = running;
    // Forgets the serving thread at both start and end; the next ServeMaterialData call enters its
    // own id.
    m_MaterialQueryServer = std::thread::id();
    // Wakes a waiting caller at once instead of leaving it to its timeout; the served flag is
    // still false, so it gets NoJob.
    if (!running && m_bMaterialQuery) {
        m_bMaterialQuery = false;
        m_MaterialQueryServed.notify_all();
    }
}

// Called on the thread that owns the link. It copies the query under the lock, talks to the
// printer without it, and locks again to publish the result.
void CLayerSectionApp::ServeMaterialData(CPrinterLink& link) {
    m_MaterialQueryServer = std::this_thread::get_id();
    // A quick test that spares the mutex when nothing is asked; it is repeated under the lock
    // because the caller may withdraw in between.
    if (!m_bMaterialQuery)
        return;
    Machine_Var target;
    std::vector<std::string> names;
    {
        // The lock covers the copying only. Holding it during the printer's reply would keep a
        // caller from timing out and withdrawing.
        std::lock_guard<std::mutex> lock(m_MaterialQueryMutex);
        if (!m_bMaterialQuery)
            return;
        target = m_MaterialQueryRecord;
        names = m_MaterialQueryNames;
    }
    // Printers before protocol 4 do not know the query; no name, nothing to ask.
    bool answered = false;
    if (link.State().protocolVersion >= 4 && !names.empty() && !link.IsOffline()) {
        const int resolutionType = target.ResolutionType;
        const int mode = PrinterProtocol::ModeNumber(resolutionType);
        const char* modeName = PrinterProtocol::ModeName(mode);
        std::string line = *modeName ? Format("Query MaterialPrinterData for %s Mode ", modeName)
                                     : std::string("Query MaterialPrinterData for error mode");
        for (std::size_t i = 0; i < names.size(); ++i)
            line += (i ? ", " : "") + names[i];
        m_Log.WriteLogStr(line, 1);
        // Drops earlier data, so that a value present after the query is known to come from this
        // reply.
        link.State().materialData.reset();
        answered = link.QueryMaterialData(mode, names) && link.State().materialData.has_value();
        if (answered) {
            // The type the printer reported goes before the one in the caller's record.
            const int machineType =
                link.State().version ? link.State().version->machineType : int(target.PrinterType);
            PrinterKind kind;
            // Despite the field's name, type 2 itself is included.
            kind.machineTypeAbove2 = machineType >= 2;
            kind.multiMaterialMachine = machineType >= 5;
            const Machine_Var current = m_Settings.machine ? *m_Settings.machine : target;
            ApplyMaterialData(*link.State().materialData, kind, current, target);
        }
    }
    std::lock_guard<std::mutex> lock(m_MaterialQueryMutex);
    if (!m_bMaterialQuery)
        return; // withdrawn meanwhile
    m_MaterialQueryRecord = target;
    m_bMaterialQueryAnswered = answered;
    // Served is set even without an answer, which is how the caller tells NoAnswer from an ended
    // job; the record then goes back as it came.
    m_bMaterialQueryServed = true;
    m_bMaterialQuery = false;
    m_MaterialQueryServed.notify_all();
}

extern "C" LAYERSECTION_API void ReadLiquidsParams(Machine_Var* record, int resolutionType,
                                                   const char* const* names, int count) {
    CLayerSectionApp& app = TheApp();
    // Without a job sending layers the station's records stay as its
    // configuration gave them; the printer is asked as a job connects.
    if (!record || !names || count <= 0 || !app.IsSendLoopRunning() ||
        app.IsMaterialDataRequested())
        return;
    std::vector<std::string> list;
    // Only the first 8 entries are looked at, so skipped null or empty names still use up places;
    // each name is cut at 64 characters.
    for (int i = 0; i < count && i < 8; ++i)
        if (names[i] && *names[i])
            list.emplace_back(names[i], strnlen(names[i], 64));
    // The query runs on a copy, so the caller's record stays untouched when no job or another
    // query is found.
    Machine_Var query = *record;
    query.ResolutionType = resolutionType;
    switch (app.RequestMaterialData(query, list, kMaterialQueryWaitMs)) {
    // Without an answer the copy differs from the caller's record only in the resolution type,
    // which is written back too.
    case CLayerSectionApp::MaterialQuery::Answered:
    case CLayerSectionApp::MaterialQuery::NoAnswer:
        *record = query;
        break;
    case CLayerSectionApp::MaterialQuery::TimedOut:
        app.Log().WriteLogStr("Query MaterialPrinterData timed out", 1);
        // After a timeout the whole record is replaced by the station's own machine record, if
        // there is one.
        if (app.Settings().machine)
            *record = *app.Settings().machine;
        break;
    case CLayerSectionApp::MaterialQuery::Busy:
    case CLayerSectionApp::MaterialQuery::NoJob:
        break;
    }
}
