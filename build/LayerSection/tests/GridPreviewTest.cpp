// The grid preview export: the record it changes, the layer it shows and the
// registered window that shows it.
#include "LayerSection/GridPreview.h"

#include "VxBuildProperies/MainFrame_Var.h"

#include <gtest/gtest.h>

#include <vector>

namespace grid_preview_test {

namespace {

struct Shown {
    int calls = 0;
    void* parent = nullptr;
    bool filled = false;
};
// The window is a plain function without an object of its own, so what it saw is kept here; the
// test clears it before use.
Shown g_Shown;

// A window of the test: planes of a 64 x 16 client area, filled once.
void FakeWindow(void* parent, const GridPlanesFill& fill) {
    ++g_Shown.calls;
    g_Shown.parent = parent;
    // One bit a pixel: 64 / 8 = 8 bytes a row, times 16 rows, is 128 bytes a plane.
    const int bytes = 64 / 8 * 16;
    std::vector<uint8_t> a(bytes, 0xFF), b(bytes, 0), c(bytes, 0);
    fill(bytes, a.data(), b.data(), c.data());
    g_Shown.filled = true;
}

TEST(GridPreviewExportTest, LayerOfTheMode) {
    struct Row {
        int mode;
        double thickness;
        int layer;
    } rows[] = {{1, 0.03, 0}, {0, 0.03, 50}, {2, double(0.03f), 50}, {3, 0.016, 93}, {0, 0, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(GridPreviewLayer(r.mode, r.thickness), r.layer) << r.mode << " " << r.thickness;
}

TEST(GridPreviewExportTest, TheRegisteredWindowShowsTheRecordsPattern) {
    MainFrame_Var record;
    record.ResolutionX = 25.4f / 600;
    // Twice the X step, so finding the two equal later proves that the call wrote to the record.
    record.ResolutionY = 25.4f / 300;
    record.ResolutionZ = 0.03f;
    record.BuildResX = 600;
    record.BuildResY = 300;
    record.Scale_FactorX = record.Scale_FactorY = record.Scale_FactorZ = 1;

    g_Shown = {};
    RegisterGridPreviewWindow(nullptr);
    PreviewGrid(nullptr, 1, &record);
    EXPECT_EQ(g_Shown.calls, 0) << "no window: nothing shown";
    EXPECT_EQ(record.ResolutionY, record.ResolutionX) << "the caller's record changes";

    int parent = 0;
    RegisterGridPreviewWindow(&FakeWindow);
    PreviewGrid(&parent, 0, &record);
    EXPECT_EQ(g_Shown.calls, 1);
    EXPECT_EQ(g_Shown.parent, &parent);
    EXPECT_TRUE(g_Shown.filled);
    // Without a record the window is not called, and the count stays at 1.
    PreviewGrid(&parent, 0, nullptr);
    EXPECT_EQ(g_Shown.calls, 1);
    RegisterGridPreviewWindow(nullptr);
}

} // namespace

} // namespace grid_preview_test
