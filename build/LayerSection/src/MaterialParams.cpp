// The process records of a job's materials: read into the material lists
// when a tray is prepared, the grid and carpet materials chosen from them,
// and the single-lamp decision.
#include "LayerSectionApp.h"
#include "TrayScan.h"
#include "pack/LayoutModels.h"

#include "_QxScene/QxMatrix.h"

#include <algorithm>
#include <cstring>

bool CLayerSectionApp::AddMaterialParams(const std::string& material) {
    const std::vector<std::string>& job = m_Settings.materials;
    if (material.empty() || (!job.empty() && material == job.front()) || m_Materials.Has(material))
        return false;
    const MaterialRecordReader& reader = m_Settings.materialReader;
    const MainFrame_Var& current = m_Settings.record;
    MainFrame_Var record = current;
    bool read = false;
    // The tray's mixes once it is prepared, else those the settings or the
    // applications name.
    std::vector<std::string> mixes = m_Composites;
    if (mixes.empty())
        mixes = m_Settings.composites;
    if (mixes.empty())
        mixes = m_Materials.CompositeNames();
    if (!m_Materials.AdditionalNames().empty() && IsCompositeMaterial(mixes, material)) {
        // A mix is read over the job's base materials; a job of one material
        // has no mixes (the engine knows none then).
        if (job.size() >= 2 && reader.composite)
            read = reader.composite(job, material, record);
    } else if (reader.material) {
        read = reader.material(material, record);
    }
    if (!read)
        return false;
    // The job's scale compensation holds for every material of it.
    record.Scale_FactorX = current.Scale_FactorX;
    record.Scale_FactorY = current.Scale_FactorY;
    record.Scale_FactorZ = current.Scale_FactorZ;
    m_Materials.Store(material, record);
    return true;
}

void CLayerSectionApp::SelectGridAndCarpetMaterials() {
    MainFrame_Var& r = m_Settings.record;
    int bestGrid = r.m_iSutableforGrid, bestCarpet = r.m_iSutableforCarpet;
    int grid = r.Grid_Resin, carpet = r.iCarpet_Resin;
    const std::vector<std::string> names = m_Materials.AdditionalNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
        MainFrame_Var record;
        if (!m_Materials.Get(names[k], record) && m_Settings.materialReader.material)
            m_Settings.materialReader.material(names[k], record);
        if (record.m_iSutableforGrid > bestGrid) {
            bestGrid = record.m_iSutableforGrid;
            grid = 4 + int(k);
        }
        if (record.m_iSutableforCarpet > bestCarpet) {
            bestCarpet = record.m_iSutableforCarpet;
            carpet = 4 + int(k);
        }
    }
    r.Grid_Resin = int16_t(grid);
    r.iCarpet_Resin = uint8_t(carpet);
    // The chosen materials' records are kept for the layers that print them,
    // and in a job of further materials a material beyond its channels
    // becomes the next of them (further material k prints in channel k + 1;
    // the planes hold three).
    std::vector<std::string>& job = m_Settings.materials;
    for (const int chosen : {grid, carpet}) {
        if (chosen <= 3 || std::size_t(chosen - 4) >= names.size())
            continue;
        AddMaterialParams(names[std::size_t(chosen - 4)]);
        const std::size_t channels = std::size_t(std::min(chosen - 3, 2)) + 1;
        // (A job of one material prints its grid in that material.)
        if (job.size() < 2 || job.size() >= channels)
            continue;
        if (m_nGivenMaterials == 0)
            m_nGivenMaterials = job.size();
        while (job.size() < channels)
            job.push_back(names[job.size() - 1]);
    }
}

void CLayerSectionApp::LoadJobMaterialRecords(const std::vector<ModelSource>& models) {
    if (m_Settings.materials.size() < 2 ||
        !(m_Settings.materialReader.material || m_Settings.materialReader.composite))
        return;
    for (std::size_t i = 1; i < m_Settings.materials.size(); ++i)
        AddMaterialParams(m_Settings.materials[i]);
    for (const ModelSource& m : models) {
        if (m.excluded)
            continue;
        AddMaterialParams(m.material);
        for (const std::string& coat : m.coats)
            if (coat != m.material)
                AddMaterialParams(coat);
    }
    SelectGridAndCarpetMaterials();
}

int SingleLampDecision(const MainFrame_Var& r, const float trayBox[6], const CMaterialLists& lists,
                       const std::string& trayPath, int* lampMode) {
    int mode = 0;
    const auto answer = [&](int single) {
        if (lampMode)
            *lampMode = mode;
        return single;
    };
    if (r.iUseLamps == 1)
        return answer(1);
    if ((r.iUseLamps == 0 && (r.fMinTrayX_1Lamp >= 0 || r.fMinTrayY_1Lamp >= 0)) ||
        r.iUseLamps == 2)
        mode = 2;
    TrayScan scan;
    if (!ScanTrayFile(trayPath, scan))
        return answer(0);
    const double trayX = trayBox[1] - trayBox[0], trayY = trayBox[3] - trayBox[2];
    CModelBoxes boxes;
    for (const ModelSource& m : scan.models) {
        if (m.excluded)
            continue;
        MainFrame_Var record;
        if (m.material.empty() || !lists.Get(m.material, record))
            record = r;
        if (record.iUseLamps == 1)
            return answer(1);
        if (record.iUseLamps == 2) {
            mode = 2;
            continue;
        }
        if (record.iUseLamps != 0)
            continue;
        if (record.fMinTrayX_1Lamp >= 0 || record.fMinTrayY_1Lamp >= 0)
            mode = 2;
        bool single = (record.fMinTrayX_1Lamp >= 0 && trayX > record.fMinTrayX_1Lamp) ||
                      (record.fMinTrayY_1Lamp >= 0 && trayY > record.fMinTrayY_1Lamp);
        if (!single && (record.fMinPartX_1Lamp >= 0 || record.fMinPartY_1Lamp >= 0)) {
            QxMatrix placement;
            std::memcpy(placement.Data(), m.matrix, sizeof m.matrix);
            double box[6];
            std::string error;
            // A model whose file cannot be read has no size to decide by.
            if (boxes.Box(m, placement, box, error))
                single =
                    (record.fMinPartX_1Lamp >= 0 && box[1] - box[0] > record.fMinPartX_1Lamp) ||
                    (record.fMinPartY_1Lamp >= 0 && box[3] - box[2] > record.fMinPartY_1Lamp);
        }
        if (single)
            return answer(1);
    }
    return answer(0);
}

bool ApplySingleLampMode(EngineSettings& settings, const CMaterialLists& lists,
                         const std::string& trayPath) {
    MainFrame_Var& r = settings.record;
    if ((r.iJobType & 8) != 0 || r.iJobType == 255)
        return false;
    if (SingleLampDecision(r, settings.trayBox, lists, trayPath, nullptr) != 1)
        return false;
    r.iJobType = uint8_t(r.iJobType | 8);
    return true;
}

int CLayerSectionApp::UseSingleUV(const std::string& trayPath) {
    return SingleLampDecision(m_Settings.record, m_Settings.trayBox, m_Materials, trayPath,
                              &m_nLampMode);
}

std::vector<std::string>
CLayerSectionApp::LoadCompositeMaterialList(const std::vector<std::string>& bases) {
    m_Composites.clear();
    if (!m_pMixServer)
        m_pMixServer = m_Settings.mixServer;
    if (!m_pMixServer)
        m_pMixServer = MakeZMManager();
    if (!m_pMixServer || bases.empty())
        return m_Composites;
    // The name is the server's for the whole process: it picks the model's
    // own mixes where the database keeps some apart.
    if (!m_Settings.machineName.empty())
        m_pMixServer->sMhneName(m_Settings.machineName);
    std::vector<std::string> list;
    if (m_pMixServer->GetZentileMaterials3(bases, list) == kZMOk)
        m_Composites = std::move(list);
    return m_Composites;
}
