// The "Split" command's dialog inside an application whose main frame has
// the view commands: OK splits, and the "Zoom" setting decides whether the
// active view is framed on the work area afterwards.
#include "AppTestSupport.h"

#include "VxSplitUi/VxSplitUi.h"

#include "VxGen/VxProfile.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace split_in_frame_test {

// The pixel rectangle the eight corners of `box` cover in the view.
struct Span {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
};

Span Projected(const CQRenderView& view, const QxBBox& box) {
    Span s;
    for (int c = 0; c < 8; ++c) {
        const double p[3] = {c & 1 ? box.maxX : box.minX, c & 2 ? box.maxY : box.minY,
                             c & 4 ? box.maxZ : box.minZ};
        double x = 0, y = 0, depth = 0;
        view.Camera().Project(p, x, y, depth);
        s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
        s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
    }
    return s;
}

// Answers the modal dialog as a user would: two parts along x into a new
// folder, then OK.
void AnswerTheDialog(const std::string& folder, bool* answered) {
    auto* dialog = dynamic_cast<CSplitObjectDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        QTimer::singleShot(10, [folder, answered] { AnswerTheDialog(folder, answered); });
        return;
    }
    dialog->m_pByNumber->click();
    dialog->Field(1013)->setText("2");
    emit dialog->Field(1013)->editingFinished();
    dialog->Field(1000)->setText(QString::fromStdString(folder));
    dialog->m_pOk->click();
    *answered = true;
}

TEST(VxSplitInFrame, TheViewZoomsToTheWorkAreaAfterSplitWhenAsked) {
    struct Case {
        int zoom;
        bool framed;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Zoom " + std::to_string(c.zoom));
        apptest::App a; // with its own settings folder
        VxSetProfileInt("VxSplit", "Zoom", c.zoom);
        const std::string model = a.dir / "model.stl";
        qxtest::WriteBinaryStl(model, qxtest::BoxSoup(0, 0, 0, 100, 40, 30));
        CQRenderDoc* doc = a.app->OpenDocumentFile(model.c_str());
        ASSERT_NE(doc, nullptr);
        QxScene& scene = doc->GetScene();
        // A work area far larger than the model, off its centre.
        QxBBox area;
        area.minX = -20, area.minY = -60, area.minZ = 0;
        area.maxX = 280, area.maxY = 230, area.maxZ = 200;
        scene.SetWorkArea(area);
        a.frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(a.frame.get(), 5000));
        a.Child(doc)->showMaximized();
        QCoreApplication::processEvents();
        CQRenderView* view = a.Child(doc)->GetActiveView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->isVisible() && view->Camera().GetWidth() == view->width(); }, 5000));
        view->SetStandardView("Top");
        const double scaleBefore = view->Camera().GetScale();
        const double xBefore = view->Camera().GetOffsetX(), yBefore = view->Camera().GetOffsetY();

        const std::string parts = a.dir / "parts";
        bool answered = false;
        QTimer::singleShot(0, [&] { AnswerTheDialog(parts, &answered); });
        VxSplitNodeDlg(scene.GetFirstTopNode()->GetFirstChild());
        ASSERT_TRUE(answered);
        // The split ran: two part files, one undo step.
        EXPECT_TRUE(std::filesystem::exists(parts + "/model_Part1.stl"));
        EXPECT_TRUE(std::filesystem::exists(parts + "/model_Part2.stl"));
        EXPECT_EQ(scene.Undo().GetName(scene.Undo().GetCount() - 1), "Split");

        const Span s = Projected(*view, area);
        const double w = view->Camera().GetWidth(), h = view->Camera().GetHeight();
        if (c.framed) {
            // Framed: the area's corners centred, spanning 90 % of the
            // tighter direction.
            EXPECT_NEAR((s.x0 + s.x1) / 2, w / 2, 1.0);
            EXPECT_NEAR((s.y0 + s.y1) / 2, h / 2, 1.0);
            EXPECT_NEAR(std::max((s.x1 - s.x0) / w, (s.y1 - s.y0) / h), 0.9, 0.01);
        } else {
            // The view looks as before: still on the model, the area
            // reaching beyond the picture.
            EXPECT_EQ(view->Camera().GetScale(), scaleBefore);
            EXPECT_EQ(view->Camera().GetOffsetX(), xBefore);
            EXPECT_EQ(view->Camera().GetOffsetY(), yBefore);
            EXPECT_GT(std::max((s.x1 - s.x0) / w, (s.y1 - s.y0) / h), 1.0);
        }
    }
}

} // namespace split_in_frame_test
