/*
 * Supplies a googletest fixture, two fake parameter records reached through callbacks, and a box
 * comparison. Reset runs before and after each test, so the bridge switch, the registrations and
 * the open model do not carry over. A test that needs process parameters calls UseRecords in its
 * body, since SetUp has just removed the callbacks.
 */
#pragma once
// The shared set-up of the bridge tests: a fresh folder, the light bridge
// active, no registered callers-back, and small model files made on demand.
#include "TestSupport.h"

#include "QxBridge/Providers.h"
#include "QxBridge/QxBridge.h"
#include "QxBridge/VxMatrix_NoUseGeom.h"
#include "QxBridge/VxNode_NoUseGeom.h"
#include "_QxScene/QxScene_.h"

#include <array>
#include <cstring>

namespace bridgetest {

// A process parameter record with the fields the node functions read, put at
// their byte offsets.
struct FakeRecord {
    std::array<unsigned char, 9023> bytes{};
    // Copies bytes instead of casting, so the offset need not be aligned for T. The offset plus
    // the size of T must stay within the array.
    template <class T> void Put(std::size_t at, T value) {
        std::memcpy(&bytes[at], &value, sizeof value);
    }
    // Gives a view and no copy: a later Put shows through a pointer handed out before.
    MainFrame_Var* Get() { return reinterpret_cast<MainFrame_Var*>(bytes.data()); }

    void Defaults() {
        // Clears what an earlier test stored, so fields not set below read as zero.
        bytes.fill(0);
        Put(32, 0.03f);                                 // ResolutionZ
        Put(272, 1.0f), Put(276, 1.0f), Put(280, 1.0f); // Scale_FactorX..Z
        Put(288, int32_t(0));                           // Style
        const float supp[4] = {0.5f, 0.3f, 0.0f, 0.5f}, model[4] = {0.2f, 0.4f, 0.0f, 0.2f};
        // Four floats take 16 bytes, so this fills 292 to 307 and the next array starts right
        // behind, at 308.
        std::memcpy(&bytes[292], supp, 16); // thickening_supp
        std::memcpy(&bytes[308], model, 16);
        Put(344, int16_t(3)), Put(346, int16_t(2)); // thick_cover
        Put(368, int32_t(0));                       // doPedestal
        Put(372, 2.0f);                             // PedestThick
    }
};

// Being inline, the records and the counter are one object for all test sources that include this
// header.
inline FakeRecord g_current, g_material;
inline int g_materialCalls = 0;
inline MainFrame_Var* CurrentRecord() {
    return g_current.Get();
}
// The node is ignored: whichever one is asked for, the same record is returned and the call is
// counted.
inline MainFrame_Var* MaterialRecord(VxNode*) {
    ++g_materialCalls;
    return g_material.Get();
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset() {
        UseSceneGeometry(0);
        RegisterGetMainFrmVar(nullptr);
        RegisterGeMaterialParams(nullptr);
        RegisterBridgeQuintrel(nullptr);
        QxScene_().CloseModelFile();
    }
    void UseRecords() {
        g_current.Defaults();
        g_material.Defaults();
        g_materialCalls = 0;
        RegisterGetMainFrmVar(&CurrentRecord);
        RegisterGeMaterialParams(&MaterialRecord);
    }
    // The node outlives the local scene object because it belongs to the open model; it stays
    // usable until that model is closed, at the latest by Reset.
    QxNode_* NewTray() {
        QxScene_ scene;
        scene.OpenNewModelFile("");
        return scene.GetFirstTopNode();
    }
    std::string Stl(const std::string& name, double x0, double y0, double z0, double x1, double y1,
                    double z1) {
        const std::string path = m_Dir / name;
        scenetest::WriteText(path, scenetest::BoxStl(x0, y0, z0, x1, y1, z1));
        return path;
    }
    static QxMatrix Translation(float x, float y, float z) {
        QxMatrix m;
        m.Translate(x, y, z);
        return m;
    }

    scenetest::TempDir m_Dir;
};

inline void ExpectBox(const VxBox& b, float x0, float y0, float z0, float x1, float y1, float z1,
                      float tolerance, const std::string& what) {
    EXPECT_NEAR(b.minX, x0, tolerance) << what;
    EXPECT_NEAR(b.minY, y0, tolerance) << what;
    EXPECT_NEAR(b.minZ, z0, tolerance) << what;
    EXPECT_NEAR(b.maxX, x1, tolerance) << what;
    EXPECT_NEAR(b.maxY, y1, tolerance) << what;
    EXPECT_NEAR(b.maxZ, z1, tolerance) << what;
}

} // namespace bridgetest
