// Placement on trays built here, with the build parameters set to no margins
// and no shrink compensation so that boxes are the models' own: layouts
// checked against positions worked out by hand and against the layout's
// invariants (no two build boxes overlap, every placed box inside the area),
// lay-on against the models' lowest vertices, validation codes by hand.
#include "QxTestSupport.h"

#include "VxPlaceValidation/VxPlaceValidation.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxDocument.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace vx_place_validation_test {

// A tray of 300 x 290 (the settings' default) and models made of boxes.
class Tray {
public:
    Tray() {
        MainFrame_Var* mf = GetMainFrmVar();
        for (int i = 0; i < 4; ++i)
            mf->thickening_model[i] = mf->thickening_supp[i] = 0;
        mf->thick_cover[0] = mf->thick_cover[1] = 0;
        mf->Scale_FactorX = mf->Scale_FactorY = mf->Scale_FactorZ = 1;
        mf->doPedestal = 0;
        m_Doc.OnNewDocument();
        root = Scene().GetFirstTopNode();
    }
    QxScene& Scene() { return m_Doc.GetScene(); }
    QxDocument& Document() { return m_Doc; }
    QxNode* Add(const char* name, float x0, float y0, float z0, float x1, float y1, float z1,
                QxNode* parent = nullptr) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(x0, y0, z0, x1, y1, z1));
        return (parent ? parent : root)
            ->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    }

    qxtest::TempDir dir;
    QxNode* root = nullptr;

private:
    QxDocument m_Doc;
};

QxBBox TrayBox(const QxNode* node) {
    QxBBox b;
    node->GetPropertyBoundingBox(b, 0);
    return b;
}

// The lowest vertex of a model in the tray frame, from its mesh.
float LowestVertex(const QxNode* model) {
    const auto mesh = model->GetModelMesh();
    QxMatrix m = model->GetMeshMatrix();
    m *= model->GetTrayMatrix();
    float lowest = INFINITY;
    for (int32_t i = 0; i < mesh->GetVertexCount(); ++i) {
        float x = mesh->GetVertex(i)[0], y = mesh->GetVertex(i)[1], z = mesh->GetVertex(i)[2];
        m.WorldTransform(x, y, z);
        lowest = std::min(lowest, z);
    }
    return lowest;
}

TEST(VxPlaceValidationLayOn, ThresholdsAndModes) {
    struct Row {
        const char* name;
        float bottom; // the model's lowest z before
        int mode;
        bool moves;
    };
    const Row rows[] = {
        {"JustBelowIsLeft", -0.0005f, 1, false},
        {"BelowMode1", -0.002f, 1, true},
        {"BelowMode2", -0.002f, 2, true},
        {"AboveMode1", 5, 1, true},
        {"AboveMode2", 5, 2, false},
        {"Mode0", -3, 0, false},
    };
    for (const Row& row : rows) {
        Tray t;
        QxNode* model = t.Add("m", 10, 10, row.bottom, 20, 20, row.bottom + 4);
        const int moved = VxPlacementLayOnAllMode(&t.Scene(), row.mode);
        EXPECT_EQ(moved, row.moves ? 1 : 0) << row.name;
        // Laid on: the lowest vertex on the floor (z 0), an identity of the
        // mesh; left: where it was.
        EXPECT_NEAR(LowestVertex(model), row.moves ? 0.0f : row.bottom, 1e-5) << row.name;
    }
}

// A part of a turned group goes straight down to the floor of the tray,
// whatever way its group is turned.
TEST(VxPlaceValidationLayOn, APartOfATurnedGroupGoesStraightDown) {
    struct Row {
        const char* name;
        float turnX; // the group's turn about x, degrees
    };
    const Row rows[] = {{"Upright", 0}, {"Quarter", 90}, {"Slanted", 30}};
    for (const Row& row : rows) {
        Tray t;
        QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxMatrix turn;
        turn.RotateDegrees(row.turnX, 0, 0);
        turn.WorldTranslate(100, 100, 40);
        ASSERT_EQ(group->SetPropertyMatrix(turn), QxErrorNone) << row.name;
        QxNode* part = t.Add("part", 0, 0, 0, 10, 10, 10, group);
        const QxBBox before = TrayBox(part);
        ASSERT_GT(LowestVertex(part), 1) << row.name;
        EXPECT_EQ(VxPlacementLayOn(part), 1) << row.name;
        EXPECT_NEAR(LowestVertex(part), 0, 1e-4) << row.name;
        // Straight down: x and y stay.
        EXPECT_NEAR(TrayBox(part).minX, before.minX, 1e-4) << row.name;
        EXPECT_NEAR(TrayBox(part).minY, before.minY, 1e-4) << row.name;
    }
}

TEST(VxPlaceValidationLayOn, WalksGroupsButMovesAssembliesWhole) {
    Tray t;
    QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QxNode* a = t.Add("a", 0, 0, 3, 5, 5, 6, group);
    QxNode* b = t.Add("b", 10, 0, 7, 15, 5, 9, group);
    QxNode* assembly = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(bVxSetAssemblyNode(assembly));
    QxNode* c = t.Add("c", 20, 0, 2, 25, 5, 4, assembly);
    QxNode* d = t.Add("d", 30, 0, 6, 35, 5, 8, assembly);
    QxBBox span;
    span.maxX = 300, span.maxY = 290, span.minZ = -1;
    QxNode* tray = t.root->InsertBox(span, nullptr, QxNode::kAfterLast);
    tray->SetPropertyUserData("VxType", "Tray");
    EXPECT_EQ(VxPlacementLayOnAll(&t.Scene()), 1);
    // The tray's floor is z 0 of its own box; the tray itself stays.
    EXPECT_NEAR(LowestVertex(a), 0, 1e-5);
    EXPECT_NEAR(LowestVertex(b), 0, 1e-5);
    EXPECT_NEAR(LowestVertex(c), 0, 1e-5);
    EXPECT_NEAR(LowestVertex(d), 4, 1e-5) << "moved with its assembly";
    EXPECT_FLOAT_EQ(TrayBox(tray).minZ, -1);
}

// The layout's invariants, worked out from the boxes alone.
void ExpectPacked(const std::vector<QxNode*>& models, const QxBBox& area, const char* name) {
    for (std::size_t i = 0; i < models.size(); ++i) {
        const QxBBox a = TrayBox(models[i]);
        EXPECT_TRUE(area.minX <= a.minX && a.maxX <= area.maxX && area.minY <= a.minY &&
                    a.maxY <= area.maxY && area.minZ <= a.minZ && a.maxZ <= area.maxZ)
            << name << " model " << i;
        for (std::size_t j = i + 1; j < models.size(); ++j)
            EXPECT_FALSE(a.bIntersect(TrayBox(models[j]))) << name << " " << i << "/" << j;
    }
}

TEST(VxPlaceValidationLayout, FiveEqualBoxesInReverseSceneOrder) {
    Tray t;
    std::vector<QxNode*> models;
    for (int i = 0; i < 5; ++i)
        models.push_back(
            t.Add(("b" + std::to_string(i)).c_str(), 50.0f * i, 40, 3, 50.0f * i + 10, 60, 8));
    QxBBox area;
    area.maxX = 100, area.maxY = 100, area.maxZ = 50;
    VxAutoLayoutReport report{};
    EXPECT_EQ(VxPlacementAutoLayoutReport(&t.Scene(), &area, &report), 1);
    EXPECT_EQ(report.placed, 5);
    EXPECT_EQ(report.overflow, 0);
    // Rows run along x from 0 in steps of 10 + 0.1, the last model of the
    // scene first; y mirrored to the far edge (100 - 20 = 80); on the floor.
    for (int i = 0; i < 5; ++i) {
        const QxBBox b = TrayBox(models[std::size_t(4 - i)]);
        EXPECT_NEAR(b.minX, 10.1 * i, 1e-4) << i;
        EXPECT_NEAR(b.minY, 80, 1e-4) << i;
        EXPECT_NEAR(b.maxY, 100, 1e-4) << i;
        EXPECT_NEAR(b.minZ, 0, 1e-5) << i;
    }
    ExpectPacked(models, area, "five");
}

TEST(VxPlaceValidationLayout, LevelsAndOverflow) {
    struct Row {
        const char* name;
        const char* maxLevel; // null: the default 1
        int placed, overflow;
    };
    // Twelve 30 x 30 x 10 boxes in a 70 x 70 x 25 area: two rows of two on a
    // level (30 + 0.1 + 30 <= 70, a third would end at 90.2), so four a
    // level and two levels in the height (10.01 + 10 <= 25, 20.02 + 10 > 25).
    const Row rows[] = {
        {"DefaultOneLevel", nullptr, 4, 8}, {"Zero", "0", 8, 4}, {"Two", "2", 8, 4}};
    for (const Row& row : rows) {
        Tray t;
        if (row.maxLevel)
            VxSetProfileString("VxConstraints", "MaxLevel", row.maxLevel);
        std::vector<QxNode*> models;
        for (int i = 0; i < 12; ++i)
            models.push_back(t.Add(("m" + std::to_string(i)).c_str(), 0, 0, 0, 30, 30, 10));
        QxBBox area;
        area.maxX = 70, area.maxY = 70, area.maxZ = 25;
        VxAutoLayoutReport report{};
        EXPECT_EQ(VxPlacementAutoLayoutReport(&t.Scene(), &area, &report), 0) << row.name;
        EXPECT_EQ(report.placed, row.placed) << row.name;
        EXPECT_EQ(report.overflow, row.overflow) << row.name;
        std::vector<QxNode*> inside, spilled;
        for (QxNode* m : models)
            (TrayBox(m).minY >= 0 ? inside : spilled).push_back(m);
        EXPECT_EQ(int(inside.size()), row.placed) << row.name;
        ExpectPacked(inside, area, row.name);
        // Overflow stands in front of the area in one line along x.
        for (QxNode* m : spilled) {
            EXPECT_NEAR(TrayBox(m).maxY, 0, 1e-4) << row.name;
            EXPECT_NEAR(TrayBox(m).minZ, 0, 1e-5) << row.name;
        }
    }
}

TEST(VxPlaceValidationLayout, EmptyBoxKeepsTheFarPercentOfTheTrayFree) {
    Tray t;
    QxNode* deep = t.Add("deep", 0, 0, 0, 10, 287, 5);
    QxNode* deeper = t.Add("deeper", 0, 0, 0, 10, 288, 5);
    VxAutoLayoutReport report{};
    EXPECT_EQ(VxPlacementAutoLayoutReport(&t.Scene(), nullptr, &report), 0);
    // 99 % of 290 is 287.1: 287 fits, 288 does not.
    EXPECT_FLOAT_EQ(report.area.maxY, 287.1f);
    EXPECT_EQ(report.placed, 1);
    EXPECT_NEAR(TrayBox(deep).maxY, 287.1, 1e-3);
    EXPECT_NEAR(TrayBox(deeper).maxY, 0, 1e-3);
}

TEST(VxPlaceValidationValidate, CodesByHand) {
    struct Row {
        const char* name;
        float box[6]; // the second model; the first stands at 10..20 in x and y
        int code;
    };
    const Row rows[] = {
        {"Apart", {50, 50, 0, 60, 60, 5}, 0},
        {"Touching", {20, 10, 0, 30, 20, 5}, 0},
        {"Overlapping", {15, 15, 0, 25, 25, 5}, 2},
        {"OutsideOnly", {295, 50, 0, 305, 60, 5}, 1},
        {"OnTheMarginIsInside", {290, 50, 0, 300, 60, 5}, 0},
        {"Both", {15, 15, -3, 25, 25, 5}, 3},
    };
    for (const Row& row : rows) {
        Tray t;
        VxSetProfileInt("VxConstraints", "bObjectOutSideTray", 1);
        VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
        t.Add("first", 10, 10, 0, 20, 20, 5);
        const float* b = row.box;
        t.Add("second", b[0], b[1], b[2], b[3], b[4], b[5]);
        std::vector<VxPlacementCode> codes;
        const int valid = VxPlacementValidation(&t.Scene(), &codes);
        ASSERT_EQ(codes.size(), 2u) << row.name;
        EXPECT_EQ(codes[1].code, row.code) << row.name;
        EXPECT_EQ(valid, row.code == 0 ? 1 : 0) << row.name;
        QxColor c;
        codes[1].node->GetPropertyColor(c);
        const int shown = c.red | c.green << 8 | c.blue << 16;
        const int expected[] = {-1, 255, 16711680, 33023};
        if (row.code)
            EXPECT_EQ(shown, expected[row.code]) << row.name;
    }
}

// A model outside the tray and colliding shows "Color3"; moved back onto a
// free place of the tray, the next validation gives it its material's
// colour again.
TEST(VxPlaceValidationValidate, AFixedModelGetsItsMaterialColourBack) {
    Tray t;
    VxSetProfileInt("VxConstraints", "bObjectOutSideTray", 1);
    VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
    VxSetProfileString("VxMaterials", "Ivory", "200, 190, 180");
    t.Add("first", 10, 10, 0, 20, 20, 5);
    QxNode* bad = t.Add("bad", 15, 15, -3, 25, 25, 5);
    bad->SetPropertyUserData("VxMaterial", "Ivory");
    const auto rgb = [](const QxNode* node) {
        QxColor c{};
        return node->GetPropertyColor(c) == QxErrorNone ? c.red | c.green << 8 | c.blue << 16 : -1;
    };
    std::vector<VxPlacementCode> codes;
    EXPECT_EQ(VxPlacementValidation(&t.Scene(), &codes), 0);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[1].code, 3);
    EXPECT_EQ(rgb(bad), 33023);
    QxMatrix m;
    bad->GetPropertyMatrix(m, 1);
    m.WorldTranslate(150, 150, 3);
    ASSERT_EQ(bad->SetPropertyMatrix(m), QxErrorNone);
    codes.clear();
    EXPECT_EQ(VxPlacementValidation(&t.Scene(), &codes), 1);
    EXPECT_EQ(rgb(bad), 200 | 190 << 8 | 180 << 16);
}

TEST(VxPlaceValidationValidate, PartsOfOneAssemblyNeverCollide) {
    Tray t;
    VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
    QxNode* assembly = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(bVxSetAssemblyNode(assembly));
    t.Add("p1", 0, 0, 0, 10, 10, 10, assembly);
    t.Add("p2", 5, 5, 0, 15, 15, 10, assembly);
    std::vector<VxPlacementCode> codes;
    EXPECT_EQ(VxPlacementValidation(&t.Scene(), &codes), 1);
    ASSERT_EQ(codes.size(), 2u);
    t.Add("outsider", 12, 12, 0, 20, 20, 10);
    codes.clear();
    EXPECT_EQ(VxPlacementValidation(&t.Scene(), &codes), 0);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].code, 0);
    EXPECT_EQ(codes[1].code, 2);
    EXPECT_EQ(codes[2].code, 2);
}

// A move onto another model, made the way the application makes it.
bool MoveOnto(QxNode* moving) {
    QxMatrix m;
    moving->GetPropertyMatrix(m, 1);
    m.WorldTranslate(-40, 0, 0);
    return moving->SetPropertyMatrix(m) == QxErrorNone;
}

TEST(VxPlaceValidationEvents, DropRefusedOnlyWhenAsked) {
    struct Row {
        const char* name;
        int dynamic, when, layOn;
        bool allowed;
    };
    const Row rows[] = {
        {"Off", 0, 0, 0, true},
        {"OnDrop", 1, 0, 0, false},
        {"WhileDragAlsoOnDrop", 1, 1, 0, false},
        {"LayOnActive", 1, 0, 1, true},
    };
    for (const Row& row : rows) {
        Tray t;
        VxSetProfileInt("VxConstraints", "bDynamicCheck", row.dynamic);
        VxSetProfileInt("VxConstraints", "WhenToCheck", row.when);
        VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
        VxSetProfileInt("VxOptions", "AutoLayOn", row.layOn);
        t.Add("still", 0, 0, 0, 10, 10, 5);
        QxNode* moving = t.Add("moving", 40, 0, 0, 50, 10, 5);
        VxCreateCollisionEvents(&t.Document());
        EXPECT_EQ(MoveOnto(moving), row.allowed) << row.name;
        EXPECT_NEAR(TrayBox(moving).minX, row.allowed ? 0 : 40, 1e-5) << row.name;
    }
}

// A drag onto another model the way the view drags: the start, one step of
// the pointer, the drop. Whether the step and the drop are taken depends on
// when the station asks for checks, and nothing is checked while lay-on is
// on (lay-on moves the model again after the drop).
TEST(VxPlaceValidationEvents, DragStepsAndDropChecked) {
    struct Row {
        const char* name;
        int dynamic, when, layOn;
        bool stepTaken, dropTaken;
    };
    const Row rows[] = {
        {"OnDropOnlyLetsTheDragPass", 1, 0, 0, true, false},
        {"WhileDragRefusesTheStep", 1, 1, 0, false, false},
        {"DynamicOff", 0, 1, 0, true, true},
        {"LayOnActive", 1, 1, 1, true, true},
    };
    for (const Row& row : rows) {
        Tray t;
        VxSetProfileInt("VxConstraints", "bDynamicCheck", row.dynamic);
        VxSetProfileInt("VxConstraints", "WhenToCheck", row.when);
        VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
        VxSetProfileInt("VxOptions", "AutoLayOn", row.layOn);
        t.Add("still", 0, 0, 0, 10, 10, 5);
        QxNode* moving = t.Add("moving", 40, 0, 0, 50, 10, 5);
        VxCreateCollisionEvents(&t.Document());
        ASSERT_TRUE(t.Scene().BeginDrag({moving})) << row.name;
        QxMatrix delta;
        delta.WorldTranslate(-40, 0, 0);
        EXPECT_EQ(t.Scene().Drag(delta), row.stepTaken) << row.name;
        t.Scene().EndDrag(true);
        EXPECT_NEAR(TrayBox(moving).minX, row.dropTaken ? 0 : 40, 1e-5) << row.name;
    }
}

// The layout moves models through places where others still stand; the
// collision checks the user asked for must not stop it half way.
TEST(VxPlaceValidationEvents, LayoutMovesAreNeverRefused) {
    Tray t;
    VxSetProfileInt("VxConstraints", "bDynamicCheck", 1);
    VxSetProfileInt("VxConstraints", "WhenToCheck", 1);
    VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
    VxSetProfileInt("VxConstraints", "bObjectOutSideTray", 1);
    VxSetProfileInt("VxOptions", "AutoLayOn", 0);
    // The taller model goes first, to the far left corner (x 0, y up to 100)
    // where the lower one still stands; the lower one then goes beside it.
    QxNode* tall = t.Add("tall", 200, 0, 0, 210, 10, 10);
    QxNode* low = t.Add("low", 0, 92, 0, 10, 102, 5);
    VxCreateCollisionEvents(&t.Document());
    QxBBox area;
    area.maxX = 100, area.maxY = 100, area.maxZ = 50;
    EXPECT_EQ(VxPlacementAutoLayout(&t.Scene(), &area), 1);
    EXPECT_NEAR(TrayBox(tall).minX, 0, 1e-4);
    EXPECT_NEAR(TrayBox(tall).maxY, 100, 1e-4);
    EXPECT_NEAR(TrayBox(low).minX, 10.1, 1e-4);
    EXPECT_NEAR(TrayBox(low).maxY, 100, 1e-4);
    // Once the layout is over the checks are back.
    QxMatrix m;
    low->GetPropertyMatrix(m, 1);
    m.WorldTranslate(-5, 0, 0);
    EXPECT_NE(low->SetPropertyMatrix(m), QxErrorNone);
    EXPECT_NEAR(TrayBox(low).minX, 10.1, 1e-4);
}

// A group or an assembly is moved with its models inside it: they move
// along and never stand in its way; another model still does.
TEST(VxPlaceValidationEvents, AGroupMovesWithItsOwnModels) {
    struct Row {
        const char* name;
        bool assembly;
        float dx; // the move in x
        bool allowed;
    };
    const Row rows[] = {
        {"AssemblyALittle", true, 5, true},
        {"GroupALittle", false, 5, true},
        {"AssemblyOntoAnother", true, 35, false},
        {"GroupOntoAnother", false, 35, false},
    };
    for (const Row& row : rows) {
        Tray t;
        VxSetProfileInt("VxConstraints", "bDynamicCheck", 1);
        VxSetProfileInt("VxConstraints", "WhenToCheck", 1);
        VxSetProfileInt("VxConstraints", "bObjectCollision", 1);
        VxSetProfileInt("VxOptions", "AutoLayOn", 0);
        QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        if (row.assembly)
            ASSERT_TRUE(bVxSetAssemblyNode(group)) << row.name;
        t.Add("p1", 0, 0, 0, 10, 10, 5, group);
        t.Add("p2", 12, 0, 0, 22, 10, 5, group);
        t.Add("other", 50, 0, 0, 60, 10, 5);
        VxCreateCollisionEvents(&t.Document());
        // Dragged as the view drags, then set as a command sets it.
        ASSERT_TRUE(t.Scene().BeginDrag({group})) << row.name;
        QxMatrix delta;
        delta.WorldTranslate(row.dx, 0, 0);
        EXPECT_EQ(t.Scene().Drag(delta), row.allowed) << row.name;
        t.Scene().EndDrag(false);
        QxMatrix m;
        group->GetPropertyMatrix(m, 1);
        m.WorldTranslate(row.dx, 0, 0);
        EXPECT_EQ(group->SetPropertyMatrix(m) == QxErrorNone, row.allowed) << row.name;
        EXPECT_NEAR(TrayBox(group).minX, row.allowed ? row.dx : 0, 1e-5) << row.name;
    }
}

TEST(VxPlaceValidationEvents, InsertionLaysTheTrayOutInOneStep) {
    Tray t;
    VxSetProfileInt("VxOptions", "AutoLayout", 1);
    VxSetProfileInt("VxOptions", "AutoLayOn", 0);
    VxCreateAutoLayoutEvents(&t.Document());
    // A model far outside the tray: the layout at the end of the insertion
    // brings it in, as one undo step of its own.
    QxNode* a = t.Add("a", 500, 500, 30, 510, 510, 35);
    ASSERT_NE(a, nullptr);
    const QxBBox b = TrayBox(a);
    EXPECT_NEAR(b.minX, 0, 1e-4);
    EXPECT_NEAR(b.maxY, 287.1, 1e-3);
    EXPECT_NEAR(b.minZ, 0, 1e-5);
    QxUndo& undo = t.Scene().Undo();
    EXPECT_EQ(undo.GetName(undo.GetPosition() - 1), "Automatic Placement");
    // A failed insertion adds nothing and lays nothing out.
    const int steps = undo.GetCount();
    EXPECT_EQ(
        t.root->InsertFile((t.dir / "missing.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast),
        nullptr);
    EXPECT_EQ(undo.GetCount(), steps);
}

// Models inserted together (one insertion holding several) are laid out
// once, when the outermost insertion ends; an insertion that adds only a
// helper lays nothing out.
TEST(VxPlaceValidationEvents, SeveralInsertedTogetherAreLaidOutOnce) {
    Tray t;
    VxSetProfileInt("VxOptions", "AutoLayout", 1);
    VxSetProfileInt("VxOptions", "AutoLayOn", 0);
    VxCreateAutoLayoutEvents(&t.Document());
    QxUndo& undo = t.Scene().Undo();
    const auto layouts = [&undo] {
        int n = 0;
        for (int i = 0; i < undo.GetPosition(); ++i)
            n += undo.GetName(i) == "Automatic Placement";
        return n;
    };
    ASSERT_EQ(t.root->InsertStart(), QxErrorNone);
    std::vector<QxNode*> models;
    for (int i = 0; i < 3; ++i)
        models.push_back(t.Add(("m" + std::to_string(i)).c_str(), 400, 400, 9, 410, 410, 19));
    EXPECT_EQ(layouts(), 0) << "nothing while the insertion is open";
    ASSERT_EQ(t.root->InsertEnd(), QxErrorNone);
    EXPECT_EQ(layouts(), 1);
    QxBBox tray;
    tray.maxX = 300, tray.maxY = 287.1f, tray.maxZ = 200;
    ExpectPacked(models, tray, "together");
    // A helper alone: a slave node is no model.
    const int before = layouts();
    ASSERT_NE(pVxAddSlaveNode(t.root, "Helper", "None", 2), nullptr);
    EXPECT_EQ(layouts(), before);
}

TEST(VxPlaceValidationEvents, LayOnRestsWhileUndoing) {
    Tray t;
    VxSetProfileInt("VxOptions", "AutoLayOn", 1);
    QxNode* model = t.Add("m", 0, 0, 0, 10, 10, 5);
    // Its style set, so the lay-on's box writes no default style of its own.
    model->SetPropertyUserData("Build Style", "0");
    VxCreateAutoLayOnEvents(&t.Document());
    QxMatrix m;
    model->GetPropertyMatrix(m, 1);
    m.WorldTranslate(20, 0, 7);
    ASSERT_EQ(model->SetPropertyMatrix(m), QxErrorNone);
    // Moved in x and laid back on the floor.
    EXPECT_NEAR(TrayBox(model).minX, 20, 1e-5);
    EXPECT_NEAR(LowestVertex(model), 0, 1e-5);
    // Undo walks back the lay-on and then the move; nothing is laid on again
    // in between, so the model ends where it started.
    t.Scene().Undo().Undo(2);
    EXPECT_NEAR(TrayBox(model).minX, 0, 1e-5);
    EXPECT_NEAR(LowestVertex(model), 0, 1e-5);
    t.Scene().Undo().Redo(1);
    EXPECT_NEAR(TrayBox(model).minX, 20, 1e-5);
    EXPECT_NEAR(LowestVertex(model), 7, 1e-5) << "redo brings back the move alone";
}

} // namespace vx_place_validation_test
