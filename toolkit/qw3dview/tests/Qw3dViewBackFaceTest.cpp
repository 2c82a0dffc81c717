// A node's back-face plane: a view whose eye lies behind it leaves the node
// out. The oracle is the same tray drawn without the plane, once with the
// node shown and once with it hidden: the picture must be one of the two,
// exactly, as the row says.
#include "ViewTestSupport.h"

#include "qw3dview/CQRenderView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qw3dview_back_face_test {

using namespace viewtest;

struct BackFaceRow {
    const char* view;
    bool perspective;
    // Block B turned upside down (about x) before the plane is given: the
    // plane, given in B's own frame, turns with it.
    bool turned;
    bool hidden; // B left out of the picture
};

const BackFaceRow kRows[] = {
    {"Top", false, false, false},   {"Bottom", false, false, true},
    {"Iso", false, false, false},   {"IsoBelowFrontRight", false, false, true},
    {"Front", false, false, false}, // edge on: both sides show
    {"Iso", true, false, false},    {"IsoBelowBackLeft", true, false, true},
    {"Top", false, true, true},     {"Bottom", false, true, false},
    {"Iso", true, true, true},
};

// B's top face (z 5 in its own frame) as its back-face plane, normal up.
void TurnAndPlane(Tray& tray, bool turned, bool plane) {
    if (turned) {
        QxMatrix m;
        m.RotateDegrees(180, 0, 0);
        m.WorldTranslate(30, 8, 5);
        tray.b->SetPropertyMatrix(m);
    }
    if (plane)
        tray.b->SetBackFacePlane(0, 0, 1, -5);
}

QImage Picture(CQRenderView& view, const BackFaceRow& row) {
    view.SetStandardView(row.view);
    view.SetPerspective(row.perspective);
    return view.GrabPicture();
}

// One view of each tray serves every row of its turn: a view made anew for
// each picture cost the most of this test (an OpenGL context each), while
// turning one view from row to row also checks that the plane is asked
// again whenever the eye moves.
TEST(Qw3dViewBackFace, ANodeIsLeftOutOfViewsFromBehindItsPlane) {
    std::vector<CQRenderView::Renderer> renderers{CQRenderView::kRendererSoftware};
    if (CQRenderView::CanUseOpenGL(nullptr))
        renderers.push_back(CQRenderView::kRendererOpenGL);
    for (CQRenderView::Renderer renderer : renderers)
        for (const bool turned : {false, true}) {
            Tray withPlane, shown, hidden;
            TurnAndPlane(withPlane, turned, true);
            TurnAndPlane(shown, turned, false);
            TurnAndPlane(hidden, turned, false);
            hidden.b->Hide();
            auto withPlaneView = ShowView(withPlane.scene, renderer, 240, 150);
            auto shownView = ShowView(shown.scene, renderer, 240, 150);
            auto hiddenView = ShowView(hidden.scene, renderer, 240, 150);
            for (const BackFaceRow& row : kRows) {
                if (row.turned != turned)
                    continue;
                SCOPED_TRACE(std::string(row.view) + (row.perspective ? " perspective" : "") +
                             (row.turned ? " turned" : "") +
                             (renderer == CQRenderView::kRendererOpenGL ? " OpenGL" : ""));
                const QImage picture = Picture(*withPlaneView, row);
                const QImage expected = Picture(row.hidden ? *hiddenView : *shownView, row);
                const QImage other = Picture(row.hidden ? *shownView : *hiddenView, row);
                // The two oracles differ (B is in sight), and the picture is
                // the one the row names.
                EXPECT_GT(DifferentShare(expected, other, 8), 0.001);
                EXPECT_LE(DifferentShare(picture, expected, 8), 0.0005);
            }
        }
}

} // namespace qw3dview_back_face_test
