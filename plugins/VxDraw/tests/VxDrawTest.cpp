// The drawings on trays built here: which nodes have them, where they sit,
// when they are refitted or remade, the rule, the manipulator choice and the
// relative sizes worked out by hand.
#include "QxTestSupport.h"

#include "VxDraw/VxDraw.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxSelectRule.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx_draw_test {

class Tray {
public:
    explicit Tray(bool trayNode = false) {
        // Box drawings without their edges: their boxes are the models'.
        VxSetProfileInt("VxBBoxDraw", "Frame", 0);
        doc = std::make_unique<QxDocument>();
        VxCreateDrawEvents(doc.get());
        doc->OnNewDocument();
        root = Scene().GetFirstTopNode();
        if (trayNode) {
            QxBBox b;
            b.minX = b.minY = b.minZ = 0, b.maxX = 300, b.maxY = 290, b.maxZ = 200;
            QxNodeData data;
            data.SetUserData("VxType", "Tray");
            tray = root->InsertBox(b, nullptr, QxNode::kAfterLast);
            tray->SetPropertyUserData("VxType", "Tray");
        }
    }
    ~Tray() { QxSelectRule::SetCurrent(nullptr); }
    QxScene& Scene() { return doc->GetScene(); }
    QxNode* Add(const char* name, const qxtest::Soup& soup, QxNode* parent = nullptr, float dx = 0,
                float dy = 0) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, soup);
        QxMatrix m;
        m.Translate(dx, dy, 0);
        return (parent ? parent : root)->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast);
    }

    qxtest::TempDir dir;
    std::unique_ptr<QxDocument> doc;
    QxNode* root = nullptr;
    QxNode* tray = nullptr;
};

QxBBox Box(const QxNode* node) {
    QxBBox b;
    node->GetPropertyBoundingBox(b, 0);
    return b;
}

void ExpectBox(const QxBBox& b, float x0, float y0, float z0, float x1, float y1, float z1,
               float tolerance = 1e-4f) {
    EXPECT_NEAR(b.minX, x0, tolerance);
    EXPECT_NEAR(b.minY, y0, tolerance);
    EXPECT_NEAR(b.minZ, z0, tolerance);
    EXPECT_NEAR(b.maxX, x1, tolerance);
    EXPECT_NEAR(b.maxY, y1, tolerance);
    EXPECT_NEAR(b.maxZ, z1, tolerance);
}

TEST(VxDrawBBox, BoxesFollowTheirModelsOutsideTheHistory) {
    Tray t;
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5));
    QxNode* drawing = VxGetDrawing(block, "Draw BBox");
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->GetDrawMask(), 1u);
    ExpectBox(Box(drawing), 0, 0, 0, 12, 8, 5);
    std::string material;
    drawing->GetSysData("Material", material);
    EXPECT_EQ(material, "Basic:Glass");
    // A move refits the same drawing; nothing enters the history but the move.
    const int steps = t.Scene().Undo().GetCount();
    QxMatrix m;
    m.Translate(30, 0, 0);
    ASSERT_EQ(block->SetPropertyMatrix(m), QxErrorNone);
    EXPECT_EQ(VxGetDrawing(block, "Draw BBox"), drawing);
    ExpectBox(Box(drawing), 30, 0, 0, 42, 8, 5);
    EXPECT_EQ(t.Scene().Undo().GetCount(), steps + 1);
    t.Scene().Undo().Undo(1);
    ExpectBox(Box(drawing), 0, 0, 0, 12, 8, 5);
    // Dragging or moving a drawing is refused; a click on it selects its
    // master.
    EXPECT_NE(drawing->SetPropertyMatrix(m), QxErrorNone);
    ASSERT_TRUE(t.Scene().BeginDrag({drawing}));
    EXPECT_FALSE(t.Scene().Drag(m));
    t.Scene().EndDrag(false);
    EXPECT_EQ(t.Scene().SelectTarget(drawing->GetChild(0)), block);
    // Hidden with its master, gone with it.
    block->Hide();
    EXPECT_EQ(drawing->GetVisibleFlag(), 0);
    block->RemoveNode();
    EXPECT_EQ(VxGetDrawing(block, "Draw BBox"), nullptr);
}

TEST(VxDrawBBox, APartLeavingAnAssemblyRefitsItsBox) {
    Tray t;
    QxNode* assembly = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    bVxSetAssemblyNode(assembly);
    t.Add("a", qxtest::BoxSoup(0, 0, 0, 10, 10, 10), assembly);
    QxNode* b = t.Add("b", qxtest::BoxSoup(20, 0, 0, 30, 10, 4), assembly);
    // One drawing for the assembly, none for its parts.
    EXPECT_EQ(VxGetDrawing(b, "Draw BBox"), nullptr);
    QxNode* drawing = VxGetDrawing(assembly, "Draw BBox");
    ASSERT_NE(drawing, nullptr);
    ExpectBox(Box(drawing), 0, 0, 0, 30, 10, 10);
    b->RemoveNode();
    EXPECT_EQ(VxGetDrawing(assembly, "Draw BBox"), drawing);
    ExpectBox(Box(drawing), 0, 0, 0, 10, 10, 10);
}

// A part moved out of its assembly: the assembly's box shrinks to what is
// left in it, and the part, shown as before, gets a box of its own; moved
// back, the assembly's box takes it in again.
TEST(VxDrawBBox, APartMovedOutOfAnAssemblyAndBackRefitsTheBoxes) {
    Tray t;
    QxNode* assembly = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    bVxSetAssemblyNode(assembly);
    t.Add("a", qxtest::BoxSoup(0, 0, 0, 10, 10, 10), assembly);
    QxNode* b = t.Add("b", qxtest::BoxSoup(20, 0, 0, 30, 10, 4), assembly);
    QxNode* drawing = VxGetDrawing(assembly, "Draw BBox");
    ASSERT_NE(drawing, nullptr);
    ExpectBox(Box(drawing), 0, 0, 0, 30, 10, 10);
    ASSERT_EQ(b->SetParentNode(t.root, nullptr), QxErrorNone);
    EXPECT_TRUE(b->IsShown());
    ExpectBox(Box(drawing), 0, 0, 0, 10, 10, 10);
    QxNode* own = VxGetDrawing(b, "Draw BBox");
    ASSERT_NE(own, nullptr);
    ExpectBox(Box(own), 20, 0, 0, 30, 10, 4);
    EXPECT_EQ(own->GetVisibleFlag(), 1);
    // Back in: its own box goes, the assembly's takes it in again.
    ASSERT_EQ(b->SetParentNode(assembly, nullptr), QxErrorNone);
    EXPECT_EQ(VxGetDrawing(b, "Draw BBox"), nullptr);
    EXPECT_EQ(VxGetDrawing(assembly, "Draw BBox"), drawing);
    ExpectBox(Box(drawing), 0, 0, 0, 30, 10, 10);
}

TEST(VxDrawBBox, AModelWithoutVolumeHasItsDrawingHidden) {
    Tray t;
    // A flat square: two triangles at z 0.
    const qxtest::Soup flat = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 0, 0, 10, 10, 0, 0, 10, 0};
    QxNode* square = t.Add("flat", flat);
    QxNode* drawing = VxGetDrawing(square, "Draw BBox");
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->GetVisibleFlag(), 0);
}

TEST(VxDrawSelect, FramesForSelectedUnlockedModelsRemadeWhenTheSizeChanges) {
    Tray t(true);
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5), nullptr, 50, 50);
    QxNode* locked = t.Add("locked", qxtest::BoxSoup(0, 0, 0, 4, 4, 4), nullptr, 100, 100);
    bVxModifyLockMode(locked, 0, 0x7e);
    t.Scene().SelectNode(block);
    t.Scene().SelectNode(locked, 1);
    EXPECT_EQ(VxGetDrawing(locked, "Draw Select"), nullptr);
    QxNode* frame = VxGetDrawing(block, "Draw Select");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetDrawMask(), 4u);
    std::string size;
    frame->GetPropertyUserData("VxDrawSize", size);
    // The tray node came after the document opened: the model's own box.
    EXPECT_EQ(size, "12.00,8.00,5.00");
    // Scaled to twice its width: a new frame of the new size.
    QxMatrix m;
    m.Scale(2, 1, 1);
    m.Translate(50, 50, 0);
    ASSERT_EQ(block->SetPropertyMatrix(m), QxErrorNone);
    QxNode* again = VxGetDrawing(block, "Draw Select");
    ASSERT_NE(again, nullptr);
    std::string resized;
    again->GetPropertyUserData("VxDrawSize", resized);
    EXPECT_NE(resized, size);
    // Unselected: no frame.
    t.Scene().UnselectAllNodes();
    EXPECT_EQ(VxGetDrawing(block, "Draw Select"), nullptr);
}

// A selection frame's parts (the pick box, grips and edge middles), each as
// its colour and its box in the tray less the model's box corner, rounded
// to 0.01 mm.
std::multiset<std::string> FrameParts(QxNode* model) {
    std::multiset<std::string> out;
    const QxNode* frame = VxGetDrawing(model, "Draw Select");
    if (!frame)
        return out;
    const QxBBox at = Box(model);
    for (int i = 0; i < frame->GetChildCount(); ++i) {
        const QxNode* part = frame->GetChild(i);
        std::string colour;
        part->GetSysData("Color", colour);
        QxBBox b;
        part->GetPropertyBoundingBox(b, 0);
        const float v[6] = {b.minX - at.minX, b.minY - at.minY, b.minZ - at.minZ,
                            b.maxX - at.minX, b.maxY - at.minY, b.maxZ - at.minZ};
        std::string text = colour + " " + std::to_string(part->GetType());
        for (float c : v)
            text += " " + std::to_string(std::lround(c * 100));
        out.insert(text);
    }
    return out;
}

// Copies of a model selected together, the first of them drawn alone
// before: every copy's frame has the parts of that first frame, in the
// same places about its own model and of the same colours; a model of
// another size selected with them has a frame of its own size.
TEST(VxDrawSelect, CopiesSelectedTogetherHaveTheFramesOfTheFirst) {
    Tray t(true);
    std::vector<QxNode*> copies;
    for (int i = 0; i < 4; ++i)
        copies.push_back(t.Add(("copy" + std::to_string(i)).c_str(),
                               qxtest::BoxSoup(0, 0, 0, 12, 8, 5), nullptr, 20.0f + 30 * i, 40));
    QxNode* other = t.Add("other", qxtest::BoxSoup(0, 0, 0, 7, 9, 3), nullptr, 20, 100);
    t.Scene().SelectNode(copies[0]);
    const std::multiset<std::string> first = FrameParts(copies[0]);
    // The pick box, 8 grip spheres, 12 edges of a middle and two grip ends.
    ASSERT_EQ(first.size(), 45u);
    t.Scene().UnselectAllNodes();
    std::vector<QxNode*> all = copies;
    all.push_back(other);
    t.Scene().SelectNodes(all);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameParts(copies[i]), first);
    }
    const std::multiset<std::string> own = FrameParts(other);
    EXPECT_EQ(own.size(), 45u);
    EXPECT_NE(own, first);
}

TEST(VxDrawSelect, RelativeSizesAndTheManipulatorChoice) {
    Tray t(true);
    // -0.002 of the smaller side of a 300 x 290 tray; grips 1.5 times that.
    const VxSelectSizes s = VxGetSelectSizes(&t.Scene());
    EXPECT_NEAR(s.frameRadius, 0.58f, 1e-5);
    EXPECT_NEAR(s.gripRadius, 0.87f, 1e-5);
    EXPECT_NEAR(s.gripLength, 5.8f, 1e-5);
    VxSetProfileFloat("VxSelectDraw", "FrameRadius", 0.25f);
    EXPECT_NEAR(VxGetSelectSizes(&t.Scene()).frameRadius, 0.25f, 1e-6);
    VxSetProfileFloat("VxSelectDraw", "FrameRadius", -0.002f);
    // Without a tray box: four times the value, taken against the box drawn.
    Tray bare;
    QxBBox drawn;
    drawn.minX = drawn.minY = drawn.minZ = 0, drawn.maxX = 50, drawn.maxY = 20, drawn.maxZ = 5;
    EXPECT_NEAR(VxGetSelectSizes(&bare.Scene(), &drawn).frameRadius, 0.16f, 1e-6);

    std::string checked;
    VxSetManipulatorHook([&](const char* c) { checked = c; });
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 60, 40, 20), nullptr, 50, 50);
    t.Scene().SelectNode(block);
    QxNode* frame = VxGetDrawing(block, "Draw Select");
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* what;
        float x, y;
        const char* manipulator;
    };
    // Straight down onto the frame's top (z 20): into the grip sphere at the
    // corner (50, 50), and onto the frame's middle of the edge at y 50.
    const Case cases[] = {{"corner", 50.2f, 50.2f, "ManipulateRotate"},
                          {"edge middle", 80, 50.1f, "ManipulateTranslate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checked.clear();
        QxPickInfo hit;
        // From below the tray box's top (z 200), which a ray also picks.
        const float from[3] = {c.x, c.y, 60}, down[3] = {0, 0, -1};
        ASSERT_TRUE(t.Scene().Pick(from, down, hit));
        EXPECT_STREQ(VxChooseManipulator(&t.Scene(), hit), c.manipulator);
        t.Scene().PickModeClick(from, down);
        EXPECT_EQ(checked, c.manipulator);
    }
    // A pick that is on no frame (the model, or nothing): the ray is tried
    // against every frame's box, then against the boxes grown by the grip
    // length; the point it enters by chooses as before.
    QxBBox box;
    ASSERT_EQ(frame->GetPropertyBoundingBox(box, 0), QxErrorNone);
    struct Ray {
        const char* what;
        QxNode* node;
        float from[3], direction[3];
        const char* manipulator; // null: no choice
    };
    const float midX = (box.minX + box.maxX) / 2, midY = (box.minY + box.maxY) / 2;
    const Ray rays[] = {
        {"side near the top corner",
         block,
         {box.minX - 10, box.minY + 1.5f, box.maxZ - 1.5f},
         {1, 0, 0},
         "ManipulateRotate"},
        {"top middle", block, {midX, midY, box.maxZ + 50}, {0, 0, -1}, "ManipulateTranslate"},
        {"beside the frame, within the grip length",
         nullptr,
         {box.minX - 2, midY, box.maxZ + 50},
         {0, 0, -1},
         "ManipulateTranslate"},
        {"far from every frame", nullptr, {box.maxX + 50, box.maxY + 50, 100}, {0, 0, -1}, nullptr},
    };
    for (const Ray& r : rays) {
        SCOPED_TRACE(r.what);
        QxPickInfo pick;
        pick.node = r.node;
        std::copy(r.from, r.from + 3, pick.origin);
        std::copy(r.direction, r.direction + 3, pick.direction);
        const char* chosen = VxChooseManipulator(&t.Scene(), pick);
        if (r.manipulator)
            EXPECT_STREQ(chosen, r.manipulator);
        else
            EXPECT_EQ(chosen, nullptr);
    }
    VxSetManipulatorHook(nullptr);
}

// The segments of a drawing's poly-lines in the tray, each as its two ends
// (rounded to 1e-3, the lower end first); a closed line must end where it
// began.
std::set<std::vector<long>> Segments(const QxNode* drawing, int& lines, int& closed) {
    std::set<std::vector<long>> out;
    lines = closed = 0;
    for (int i = 0; i < drawing->GetChildCount(); ++i) {
        const QxNode* n = drawing->GetChild(i);
        if (n->GetType() != QxNode::kTypePolyLine)
            continue;
        ++lines;
        const std::vector<float>& p = *n->GetPolyLine();
        closed += p.size() > 6 && std::equal(p.begin(), p.begin() + 3, p.end() - 3);
        const QxMatrix m = n->GetTrayMatrix();
        std::vector<long> prev;
        for (std::size_t k = 0; k + 3 <= p.size(); k += 3) {
            float x = p[k], y = p[k + 1], z = p[k + 2];
            m.WorldTransform(x, y, z);
            const std::vector<long> at = {std::lround(x * 1000), std::lround(y * 1000),
                                          std::lround(z * 1000)};
            if (!prev.empty()) {
                std::vector<long> seg = std::min(prev, at);
                const std::vector<long>& hi = std::max(prev, at);
                seg.insert(seg.end(), hi.begin(), hi.end());
                out.insert(seg);
            }
            prev = at;
        }
    }
    return out;
}

// The twelve edges of a box, as Segments gives them.
std::set<std::vector<long>> Edges(float x0, float y0, float z0, float x1, float y1, float z1) {
    std::set<std::vector<long>> out;
    const float c[2][3] = {{x0, y0, z0}, {x1, y1, z1}};
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            if (i & (1 << axis))
                continue;
            const int j = i | (1 << axis);
            std::vector<long> seg;
            for (int corner : {i, j})
                for (int k = 0; k < 3; ++k)
                    seg.push_back(std::lround(c[(corner >> k) & 1][k] * 1000));
            out.insert(seg);
        }
    return out;
}

// With "Frame" the box drawing carries the box's twelve edges as poly-lines:
// two closed rectangles and four vertical edges, on the model's box wherever
// the model goes; the tray's frame the same on the tray box.
TEST(VxDrawBBox, FramesAreTheTwelveEdgesAsPolyLines) {
    Tray t(true);
    VxSetProfileInt("VxBBoxDraw", "Frame", 1);
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5), nullptr, 40, 20);
    QxNode* drawing = VxGetDrawing(block, "Draw BBox");
    ASSERT_NE(drawing, nullptr);
    int lines = 0, closed = 0;
    EXPECT_EQ(Segments(drawing, lines, closed), Edges(40, 20, 0, 52, 28, 5));
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(closed, 2);
    for (int i = 0; i < drawing->GetChildCount(); ++i)
        EXPECT_EQ(drawing->GetChild(i)->GetDrawMask(), 1u);
    QxMatrix m;
    m.Translate(-30, 5, 2);
    ASSERT_EQ(block->SetPropertyMatrix(m), QxErrorNone);
    EXPECT_EQ(Segments(drawing, lines, closed), Edges(-30, 5, 2, -18, 13, 7));
    VxUpdateTray();
    QxNode* frame = VxGetDrawing(t.tray, "Draw Tray BBox");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Segments(frame, lines, closed), Edges(0, 0, 0, 300, 290, 200));
    EXPECT_EQ(lines, 6);
    ExpectBox(Box(frame), 0, 0, 0, 300, 290, 200);
}

TEST(VxDrawTray, TheTrayFrameAndTheActiveDocument) {
    auto t = std::make_unique<Tray>(true);
    VxUpdateTray();
    QxNode* drawing = VxGetDrawing(t->tray, "Draw Tray BBox");
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->GetDrawMask(), 8u);
    const QxBBox b = Box(drawing);
    EXPECT_NEAR(b.maxX - b.minX, 300, 1e-3);
    QxNode* block = t->Add("block", qxtest::BoxSoup(0, 0, 0, 5, 5, 5));
    QxNode* box = VxGetDrawing(block, "Draw BBox");
    box->RemoveNode(); // refused? no: drawings are nodes; VxUpdateAll brings it back
    // A drawing removed leaves the tray's frame.
    EXPECT_EQ(VxGetDrawing(t->tray, "Draw Tray BBox"), drawing);
    VxUpdateAll();
    EXPECT_NE(VxGetDrawing(block, "Draw BBox"), nullptr);
    // The tray removed takes its frame along: no drawing of that kind stays.
    const auto frames = [&] {
        int n = 0;
        const QxNode* top = t->Scene().GetFirstTopNode();
        for (int i = 0; i < top->GetChildCount(); ++i)
            for (int j = 0; j < top->GetChild(i)->GetChildCount(); ++j) {
                std::string type;
                top->GetChild(i)->GetChild(j)->GetPropertyUserData("VxType", type);
                n += type == "Draw Tray BBox";
            }
        return n;
    };
    EXPECT_EQ(frames(), 1);
    t->tray->RemoveNode();
    t->tray = nullptr;
    EXPECT_EQ(frames(), 0);
    // A document that is gone leaves nothing for the updates to serve.
    t.reset();
    VxUpdateAll();
    VxUpdateTray();
}

} // namespace vx_draw_test
