// CTestApp: a job's figures and materials from its tray's scene properties,
// and the figures again for the mode the build policy gives on the
// materials the printer holds.
#include "TestApp.h"

#include "jq/JobStates.h"
#include "jq/TrayLock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace scene_figures {

// The tray stores grams; the job record milligrams.
float Thousandfold(const std::string& text) {
    return float(std::atof(text.c_str()) * 1000.0);
}

// The sections of a tray's estimates by build mode.
constexpr const char* kModeSections[] = {"Estimations HQ", "Estimations HS", "Estimations HQ_DJ",
                                         "Estimations HS_DJ", "Estimations Draft"};
constexpr int kModeHighSpeed = 1;
constexpr int kModeHighSpeedDj = 3;
// The job type whose figures depend on the printer's materials.
constexpr int kPolicyJobType = 5;

} // namespace scene_figures

// The estimates of `section` of the open tray. `all`: every figure is
// replaced when present and not empty; otherwise the second and third model
// consumptions become 0 when absent (a tray of one material).
void CTestApp::ReadEstimations(myel& job, const std::string& section, bool all) {
    using scene_figures::Thousandfold;
    ISceneFiles& scene = *m_Services.scene;
    std::string v;
    if (scene.GetSceneProp(section, "Model Consumtion", v) && !v.empty())
        job.afModelCmptn[0] = Thousandfold(v);
    const char* more[] = {"Second Model Consumtion", "Third Model Consumtion"};
    for (int i = 0; i < 2; ++i) {
        if (scene.GetSceneProp(section, more[i], v) && !v.empty())
            job.afModelCmptn[i + 1] = Thousandfold(v);
        else if (!all)
            job.afModelCmptn[i + 1] = 0.0f;
    }
    if (scene.GetSceneProp(section, "Support Consumtion", v) && !v.empty())
        job.fSpprtCmptn = Thousandfold(v);
    if (scene.GetSceneProp(section, "Building Time", v) && !v.empty())
        job.iTime = std::atoi(v.c_str());
}

int CTestApp::ReadScenePropertiesOfJob(myel& job) {
    ISceneFiles& scene = *m_Services.scene;
    if (!scene.OpenDocument(job.sPkgFilePath))
        return -1;
    std::string v;
    if (scene.GetSceneProp("Resin Type", "Support", v))
        job.sSupport = v;
    if (scene.GetSceneProp("Resin Type", "Color", v))
        job.sResin = v;
    if (scene.GetSceneProp("Resin Type", "Resin2", v) && !v.empty())
        job.sResin += ", " + v;
    int named = 255; // none
    if (scene.GetSceneProp("Job Properties", "Job Type", v) && !v.empty()) {
        job.iMode = static_cast<uint8_t>(std::atoi(v.c_str()));
        named = job.iMode;
    }
    ReadEstimations(job, "Estimations", false);
    scene.CloseDocument();
    return named;
}

int CTestApp::ReadMaterialsOfJob(const myel& job, std::vector<std::string>& materials,
                                 int& policy) {
    materials.clear();
    policy = 0;
    ISceneFiles& scene = *m_Services.scene;
    if (!scene.OpenDocument(job.sPkgFilePath))
        return -1;
    std::string v;
    for (const char* key : {"Color", "Resin2"})
        if (scene.GetSceneProp("Resin Type", key, v) && !v.empty())
            materials.push_back(v);
    const struct {
        const char* key;
        int bit;
    } bits[] = {{"Allow Mix", 1}, {"Allow DJ HS", 2}, {"Allow DJ HQ", 4}};
    for (const auto& b : bits)
        if (scene.GetSceneProp("Build Policy", b.key, v) && std::atoi(v.c_str()) != 0)
            policy |= b.bit;
    return int(materials.size());
}

bool CTestApp::ReestimateForPolicy(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    // A bitmap series has no tray to estimate.
    if (!job || IsBitmapJob(*job))
        return false;
    // The printer's model materials as the station now has them.
    std::vector<std::string> loaded = m_Services.materials->TrayMaterials();
    std::vector<std::string> materials;
    int policy = 0;
    int count = ReadMaterialsOfJob(*job, materials, policy);
    if (count < 0)
        return false; // its tray cannot be read: its figures stay
    if (count == 1) {
        char highSpeed = char(job->iMode & 1);
        char mix = 0;
        if (m_Services.materials->ApplyPolicy(loaded, materials, &count, &highSpeed, &mix,
                                              policy) == 0)
            count = int(loaded.size());
    }
    const int mode = count < 1 ? scene_figures::kModeHighSpeed : scene_figures::kModeHighSpeedDj;
    ReadEstimations(*job, scene_figures::kModeSections[mode], true);
    m_Services.scene->CloseDocument();
    return true;
}

int CTestApp::ReestimateQueueForPolicy() {
    std::vector<int> numbers;
    for (std::size_t i = 1; i < m_Queue.GetCount(); ++i)
        if (m_Queue.GetAt(i)->iMode == scene_figures::kPolicyJobType)
            numbers.push_back(m_Queue.GetAt(i)->iStartNumber);
    int changed = 0;
    for (int number : numbers)
        changed += ReestimateForPolicy(number) ? 1 : 0;
    if (changed > 0) {
        SaveState();
        Log("The printer holds other materials: the figures of " + std::to_string(changed) +
            " job(s) were estimated again");
    }
    return changed;
}

bool CTestApp::GetTrayDataOfJob(int number, CJobProperties& props, bool history) {
    myel* job = m_Queue.GetJobFromId(number);
    const bool past = !job && history;
    if (past)
        job = m_History.GetJobFromId(number);
    if (!job)
        return false;
    props = CJobProperties();
    props.f1 = job->afModelCmptn[0];
    props.f2 = job->afModelCmptn[1];
    props.f3 = job->fSpprtCmptn;
    props.i4 = job->iTime;
    std::vector<TrayModelProp> models;
    // A preparation shares the engine's scene: the tray is read only while
    // no job is under way, and not while the tray application closes a tray.
    // The job under way has its models from when its tray was opened.
    if (!past && job == m_pCurrentJob && EngineBusy() && job->iStartNumber == m_nModelsJobKey) {
        models = m_BuildModels;
    } else if (!IsBitmapJob(*job) && !EngineBusy() && job->iState != kStateEditing) {
        CTrayLock lock(m_Settings.trayLockFile);
        if (lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs))) {
            if (!past && (job->bFlags & kFlagPacked) && UnpackKeepingState(*job))
                SaveState();
            if (!(job->bFlags & kFlagPacked))
                m_Services.engine->GetJobProperties(job->sPkgFilePath, models);
        }
    }
    for (const TrayModelProp& m : models) {
        CJobModelProp record;
        record.sName = m.name;
        // The box travels as the six words of the model record, in its order.
        const float box[6] = {m.maxY, m.minY, m.maxZ, m.minZ, m.maxX, m.minX};
        std::memcpy(record.aiValues, box, sizeof box);
        if (m.record.size() == record.mainFrame.size())
            std::copy(m.record.begin(), m.record.end(), record.mainFrame.begin());
        props.models.push_back(std::move(record));
    }
    float cube[3] = {0, 0, 0};
    if (job == m_pCurrentJob) {
        m_Services.engine->GetTrayCube(cube);
    } else if (!models.empty()) {
        float minX = models[0].minX, maxX = models[0].maxX;
        float minY = models[0].minY, maxY = models[0].maxY;
        for (const TrayModelProp& m : models) {
            minX = std::min(minX, m.minX);
            maxX = std::max(maxX, m.maxX);
            minY = std::min(minY, m.minY);
            maxY = std::max(maxY, m.maxY);
            cube[2] = std::max(cube[2], m.maxZ);
        }
        cube[0] = maxX - minX;
        cube[1] = maxY - minY;
    }
    props.f5 = cube[0];
    props.f6 = cube[1];
    props.f7 = cube[2];
    return true;
}
