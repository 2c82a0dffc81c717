#pragma once
// A small tray for the view tests: a 12 x 8 x 5 block A at the origin and a
// copy B moved 30 mm along x, written as STL and opened as a tray; a shown
// view of it; pictures compared pixel by pixel; screenshots in
// out/screenshots.
#include "QxTestSupport.h"

#include "qw3dview/CQRenderView.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace viewtest {

// A box of side `side` whose faces are n x n grids of quads, two triangles
// each, wound outwards.
inline std::shared_ptr<const QxPolygonList> FineBox(int n, float side) {
    // Each face: its origin corner and two edge directions, u x w outwards.
    const float faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                               {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                               {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    std::vector<float> vertices;
    std::vector<QxPolygonList::Triangle> triangles;
    for (const auto& f : faces) {
        const int32_t base = int32_t(vertices.size() / 3);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k < 3; ++k)
                    vertices.push_back(side * (f[k] + f[3 + k] * float(i) / float(n) +
                                               f[6 + k] * float(j) / float(n)));
        auto at = [&](int i, int j) { return base + int32_t(i * (n + 1) + j); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
                triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
            }
    }
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

struct Tray {
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* a = nullptr;
    QxNode* b = nullptr;

    Tray() {
        const std::string path = dir / "block.stl";
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 12, 8, 5));
        EXPECT_EQ(scene.OpenModelFile(path.c_str()), 0) << scene.GetLastError();
        QxNode* root = scene.GetFirstTopNode();
        a = root->GetFirstChild();
        QxMatrix m;
        m.WorldTranslate(30, 0, 0);
        b = root->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast);
        EXPECT_NE(b, nullptr) << scene.GetLastError();
        a->SetSysData("ObjName", "A");
        b->SetSysData("ObjName", "B");
        a->SetPropertyColor(QxColor{200, 60, 60});
        scene.Undo().Clear();
    }
};

// Writes down the view's slots (drags 7-12, rubber bands 44-46) and refuses
// the one asked.
class ViewRecorder : public QxEvents {
public:
    explicit ViewRecorder(QxScene* scene) : QxEvents(scene, 1, 0) {}
    std::vector<std::string> log;
    int refuse = 0;

    int OnNodesDragStart() override { return Ask(7); }
    int OnNodeDragStart(QxNode*) override { return Ask(8); }
    int OnNodeDrag(QxNode*, const QxMatrix&) override { return Ask(9); }
    void OnNodeDragEnd(QxNode*) override { log.push_back("10"); }
    void OnNodesDragEnd() override { log.push_back("11"); }
    int OnNodeChangingMatrix(QxNode*, const QxMatrix&) override { return Ask(12); }
    void OnRubberStart() override { log.push_back("44"); }
    void OnRubberMove() override { log.push_back("45"); }
    void OnRubberEnd() override { log.push_back("46"); }

    long Count(const std::string& slot) const {
        return long(std::count(log.begin(), log.end(), slot));
    }

private:
    int Ask(int slot) {
        log.push_back(std::to_string(slot));
        return slot == refuse ? 0 : 1;
    }
};

inline std::unique_ptr<CQRenderView> ShowView(QxScene& scene, CQRenderView::Renderer renderer,
                                              int width = 320, int height = 200) {
    auto view = std::make_unique<CQRenderView>(&scene, renderer);
    view->resize(width, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), 5000));
    QCoreApplication::processEvents();
    return view;
}

inline QxBBox TrayBox(const QxNode* node) {
    QxBBox box;
    EXPECT_EQ(node->GetPropertyBoundingBox(box, 0), 0);
    return box;
}

// Pixels whose channels differ by more than `tolerance`, of all pixels.
inline double DifferentShare(const QImage& x, const QImage& y, int tolerance) {
    const QImage a = x.convertToFormat(QImage::Format_RGB888);
    const QImage b = y.convertToFormat(QImage::Format_RGB888);
    if (a.size() != b.size() || a.isNull())
        return 1;
    long differ = 0;
    for (int r = 0; r < a.height(); ++r) {
        const uchar* p = a.constScanLine(r);
        const uchar* q = b.constScanLine(r);
        for (int c = 0; c < a.width(); ++c)
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(p[3 * c + k]) - int(q[3 * c + k])) > tolerance) {
                    ++differ;
                    break;
                }
    }
    return double(differ) / (double(a.width()) * a.height());
}

inline void SaveShot(const QImage& image, const std::string& name) {
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    image.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") +
               QString::fromStdString(name));
}

} // namespace viewtest
