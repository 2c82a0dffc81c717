/*
 * Stores material records by name for the application and decides which record a model or scene
 * node is made with. One mutex guards the record map and the two name lists, and records are
 * handed out as copies, so a caller works on its own after the lock is released. The C functions
 * forward to the application's instance after checking their pointers. Loading the library also
 * registers GeMaterialParams with the scene bridge, which gets records through it.
 */
#include "MaterialLists.h"

#include "LayerSection/MaterialLists.h"
#include "LayerSectionApp.h"

#include "QxBridge/Providers.h"
#include "QxBridge/QxBridge.h"

// A name set again replaces its record, but is appended to the list once more.
void CMaterialLists::SetAdditional(const std::string& name, const MainFrame_Var& record) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records[name] = record;
    m_Additional.push_back(name);
}

void CMaterialLists::SetComplex(const std::string& name, const MainFrame_Var& record) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records[name] = record;
    m_Composite.push_back(name);
}

// Writes the record without entering the name in either list; a new name shows up in StoredNames
// only.
void CMaterialLists::Store(const std::string& name, const MainFrame_Var& record) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records[name] = record;
}

// Each material is compared with the current record, not with the best so far, so the last better
// one wins: values 2, 3, 2 in channels 1 to 3 against a current 1 give channel 3. Channel 0 is the
// result when none is better; unknown materials are skipped.
int CarpetChannel(const CMaterialLists& lists, const std::vector<std::string>& jobMaterials,
                  const MainFrame_Var& current) {
    int channel = 0;
    MainFrame_Var record;
    for (std::size_t i = 1; i < jobMaterials.size(); ++i)
        if (lists.Get(jobMaterials[i], record) &&
            record.m_iSutableforCarpet > current.m_iSutableforCarpet)
            channel = int(i);
    return channel;
}

// On false, out keeps its former content, so callers must supply their own fallback.
bool CMaterialLists::Get(const std::string& name, MainFrame_Var& out) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Records.find(name);
    if (it == m_Records.end())
        return false;
    out = it->second;
    return true;
}

bool CMaterialLists::Has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Records.count(name) > 0;
}

void CMaterialLists::ResetAdditional() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Both lists share this one map, which is emptied whole.
    m_Records.clear();
    m_Additional.clear();
}

void CMaterialLists::EmptyComplex() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.clear();
    m_Composite.clear();
}

std::vector<std::string> CMaterialLists::AdditionalNames() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Additional;
}

std::vector<std::string> CMaterialLists::CompositeNames() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Composite;
}

// Gives each name once, as the keys of the map. The list is a snapshot: a record may be gone by
// the time it is fetched, so the result of Get still matters.
std::vector<std::string> CMaterialLists::StoredNames() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> names;
    names.reserve(m_Records.size());
    for (const auto& entry : m_Records)
        names.push_back(entry.first);
    return names;
}

// Takes the material's own record but keeps the job's resolutions, which have to agree across its
// models. An empty or unknown material gets the current record unchanged.
MainFrame_Var ModelRecordFor(const CMaterialLists& lists, const std::string& material,
                             const MainFrame_Var& current, bool otherChannel) {
    MainFrame_Var record;
    if (material.empty() || !lists.Get(material, record))
        return current;
    record.ResolutionZ = current.ResolutionZ;
    record.ResolutionX = current.ResolutionX;
    record.ResolutionY = current.ResolutionY;
    record.BuildResX = current.BuildResX;
    record.BuildResY = current.BuildResY;
    // A model on another channel also follows the current record in job type and pedestal.
    if (otherChannel) {
        record.iJobType = current.iJobType;
        record.doPedestal = current.doPedestal;
        record.PedestThick = current.PedestThick;
    }
    return record;
}

extern "C" {

void SetAdditionalLiquidParams(const char* name, const MainFrame_Var* record) {
    if (name && record)
        TheApp().Materials().SetAdditional(name, *record);
}

int GetAdditionalLiquidParams(const char* name, MainFrame_Var* record) {
    if (!name || !record)
        return 0;
    return TheApp().Materials().Get(name, *record) ? 1 : 0;
}

int IsAdditionalLiquidAdded(const char* name) {
    return name && TheApp().Materials().Has(name) ? 1 : 0;
}

void ResetAdditionalLiquidParams() {
    TheApp().Materials().ResetAdditional();
}

void SetComplexLiquidParams(const char* name, const MainFrame_Var* record) {
    if (name && record)
        TheApp().Materials().SetComplex(name, *record);
}

void EmptyComplexLiquidParamsList() {
    TheApp().Materials().EmptyComplex();
}

int UseSingleUV(const char* document) {
    return document ? TheApp().UseSingleUV(document) : 0;
}

// The returned pointer refers to one record per thread: the caller does not own it, and the next
// call on the same thread overwrites it.
MainFrame_Var* GeMaterialParams(VxNode* node) {
    thread_local MainFrame_Var record;
    CLayerSectionApp& app = TheApp();
    const std::string material = node ? sVxGetMaterial(node, 0) : std::string();
    // The fallback must be assigned on each miss, since the record still holds the result of the
    // thread's previous call.
    if (material.empty() || !app.Materials().Get(material, record))
        record = app.Settings().record;
    return &record;
}
}

namespace {

// The scene bridge asks the engine for a node's material record.
struct MaterialRegistration {
    MaterialRegistration() { RegisterGeMaterialParams(&GeMaterialParams); }
    // Withdraws the function as the object is destroyed, so the bridge does not keep a pointer
    // into an unloaded library.
    ~MaterialRegistration() { RegisterGeMaterialParams(nullptr); }
};

// Exists only for its constructor and destructor, which run as the library is loaded and unloaded.
const MaterialRegistration g_MaterialRegistration;

} // namespace
