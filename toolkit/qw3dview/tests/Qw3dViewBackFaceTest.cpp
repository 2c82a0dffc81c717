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

QImage Picture(Tray& tray, CQRenderView::Renderer renderer, const BackFaceRow& row) {
    auto view = ShowView(tray.scene, renderer, 240, 150);
    view->SetStandardView(row.view);
    view->SetPerspective(row.perspective);
    return view->GrabPicture();
}

TEST(Qw3dViewBackFace, ANodeIsLeftOutOfViewsFromBehindItsPlane) {
    std::vector<CQRenderView::Renderer> renderers{CQRenderView::kRendererSoftware};
    if (CQRenderView::CanUseOpenGL(nullptr))
        renderers.push_back(CQRenderView::kRendererOpenGL);
    for (CQRenderView::Renderer renderer : renderers)
        for (const BackFaceRow& row : kRows) {
            SCOPED_TRACE(std::string(row.view) + (row.perspective ? " perspective" : "") +
                         (row.turned ? " turned" : "") +
                         (renderer == CQRenderView::kRendererOpenGL ? " OpenGL" : ""));
            Tray withPlane, shown, hidden;
            TurnAndPlane(withPlane, row.turned, true);
            TurnAndPlane(shown, row.turned, false);
            TurnAndPlane(hidden, row.turned, false);
            hidden.b->Hide();
            const QImage picture = Picture(withPlane, renderer, row);
            const QImage expected = Picture(row.hidden ? hidden : shown, renderer, row);
            const QImage other = Picture(row.hidden ? shown : hidden, renderer, row);
            // The two oracles differ (B is in sight), and the picture is the
            // one the row names.
            EXPECT_GT(DifferentShare(expected, other, 8), 0.001);
            EXPECT_LE(DifferentShare(picture, expected, 8), 0.0005);
        }
}

} // namespace qw3dview_back_face_test
