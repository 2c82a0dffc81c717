// The designer's view and slice list: painting a 1000 x 1000 slice at cell
// size 2 (the whole slice, 2000 x 2000 pixels), and at cell size 10 with two
// mosaic copies a side and transparency over three slices into a
// 1920 x 1080 view (goal 30 ms each); the thumbnails of 500 slices of
// 200 x 200 cells (goal 1 s).
#include "ZMManager/IZMManager.h"
#include "ZMdesign/Designer.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace zmdesign_ui_bench {

namespace fs = std::filesystem;

// Times drawing of the slice canvas and of slice thumbnails on documents built in a temporary
// folder. Each benchmark makes its own document with a patterned grid, prepares what the drawing
// needs and keeps that setup outside the timed loop. The library may call a benchmark function
// several times, and each call builds the document again. The document is released before the
// designer it was made from, and the folder goes last.
struct Unit {
    fs::path root;
    std::unique_ptr<zmd::CDesigner> designer;
    std::unique_ptr<zmd::CZMdesignDoc> doc;

    Unit(int x, int y, int z) {
        std::string pattern = (fs::temp_directory_path() / "zmduibench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so root is taken from pattern only
        // after the call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        designer = std::make_unique<zmd::CDesigner>(
            root.string(), std::unique_ptr<IZMManager>(CreateZMManagerAt(root.string())));
        designer->SetModelMaterialCount(2);
        designer->Settings().SizeX = x;
        designer->Settings().SizeY = y;
        designer->Settings().SizeZ = z;
        doc = std::make_unique<zmd::CZMdesignDoc>(*designer);
        if (!doc->OnNewDocument())
            std::abort();
        // A pattern of every slot so that no colour repeats row after row.
        zmd::UnitGrid& g = *doc->Grid();
        // Along a row the slot runs 0, 3, 2, 1. With x = 1000 the next row starts at (7000 + 3) %
        // 4 = 3 and runs 3, 2, 1, 0.
        for (std::size_t c = 0; c < g.cells.size(); ++c)
            g.cells[c] = uint8_t((c * 7 + c / std::size_t(x) * 3) % 4);
        doc->RecountMaterials(-1);
    }
    ~Unit() {
        doc.reset();
        designer.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void Paint(benchmark::State& state, int cellSize, int mosaic, bool transparent, int clientW,
           int clientH, int slices) {
    Unit unit(1000, 1000, slices);
    zmd::CSliceCanvas canvas;
    canvas.Load(*unit.doc);
    canvas.RebuildAccumulator(*unit.doc, {transparent, 0, 60, 3});
    const zmd::CellShape shape = zmd::ComputeCellShape(cellSize, false, 1, 1);
    zmd::MosaicLayout layout;
    layout.W = layout.H = 1000;
    layout.cw = shape.cw;
    layout.ch = shape.ch;
    layout.g = shape.g;
    layout.B = 3;
    layout.N = mosaic;
    layout.clientW = clientW;
    layout.clientH = clientH;
    QImage image(clientW, clientH, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.Paint(image, layout, 0x800000, 0x000080, transparent);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintWholeSliceCellSize2(benchmark::State& state) {
    Paint(state, 2, 0, false, 2000, 2000, 1);
}
BENCHMARK(BM_PaintWholeSliceCellSize2)->Unit(benchmark::kMillisecond);

void BM_PaintMosaicTransparentCellSize10(benchmark::State& state) {
    Paint(state, 10, 2, true, 1920, 1080, 3);
}
BENCHMARK(BM_PaintMosaicTransparentCellSize10)->Unit(benchmark::kMillisecond);

void BM_Thumbnails500(benchmark::State& state) {
    Unit unit(200, 200, 500);
    const QSize size = zmd::ThumbnailSize(zmd::SliceAspect(*unit.doc));
    // One iteration renders all 500 slices, so the reported time is for the full list and not for
    // one thumbnail.
    for (auto _ : state)
        for (int s = 0; s < 500; ++s)
            benchmark::DoNotOptimize(
                zmd::RenderSliceThumbnail(*unit.doc, s, size.width(), size.height()));
}
BENCHMARK(BM_Thumbnails500)->Unit(benchmark::kMillisecond);

} // namespace zmdesign_ui_bench

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so the variable
    // must be set first. This replaces a value from the environment and lets the run do without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
