// The engine's data collection files: one set per engine object, in the log
// folder of its settings, written from the values of the job being built.
#include "LayerSectionApp.h"

#include <ctime>

void CLayerSectionApp::SetDataCollectionSource(const void* owner, DataCollectionSource source) {
    std::lock_guard lock(m_DataMutex);
    m_pDataOwner = owner;
    m_DataSource = std::move(source);
}

void CLayerSectionApp::ForgetDataCollectionSource(const void* owner) {
    std::lock_guard lock(m_DataMutex);
    if (m_pDataOwner != owner)
        return;
    m_pDataOwner = nullptr;
    m_DataSource = nullptr;
}

namespace {

// The files of `folder`, opened; null without a log folder.
CDataCollection* FilesOf(std::unique_ptr<CDataCollection>& files, std::string folder,
                         CBuildLog& log, bool noShowMessages) {
    if (folder.empty())
        return nullptr;
    if (folder.back() != '/')
        folder += '/';
    if (!files || files->Folder() != folder) {
        files = std::make_unique<CDataCollection>(folder);
        files->SetDebugLog([&log](const std::string& line) { log.WriteLogStr(line, 1); });
    }
    files->Open(noShowMessages);
    return files.get();
}

} // namespace

int CLayerSectionApp::OpenDataCollectionFile() {
    std::lock_guard lock(m_DataMutex);
    FilesOf(m_pDataCollection, m_Settings.log.folder, m_Log, NoShowMessages() != 0);
    return kDataKinds;
}

int CLayerSectionApp::WriteDataCollectionRecord(int kind, const char* message) {
    if (kind < 0 || kind >= kDataKinds)
        return 0;
    std::lock_guard lock(m_DataMutex);
    CDataCollection* files =
        FilesOf(m_pDataCollection, m_Settings.log.folder, m_Log, NoShowMessages() != 0);
    if (!m_DataSource)
        return 0;
    const DataCollectionState state = m_DataSource(kind);
    if (!files)
        return state.jobId != 0 ? 1 : 0;
    return files->WriteRecord(kind, state, message ? message : "", NoShowMessages() != 0,
                              std::time(nullptr));
}
