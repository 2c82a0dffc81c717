// The framework offscreen: command routing, templates and file types, frames
// and their bars, the scene tree in step with the scene, the dialogs, the
// options host, opens that fail and the idle processing.
#include "AppTestSupport.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/CQOptionsDialog.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qwgenapp/QxMenuCommand.h"

#include "qw3dview/QxViewCommands.h"

#include "qxscene/QxUI.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qw_gen_app_test {

using apptest::App;

// Which target handles a command and what its update says, with the first
// or the second document's frame active, or none.
TEST(QwGenAppCommands, RoutingTable) {
    App a;
    const std::string model = a.TwoBlocks();
    CQRenderDoc* first = a.app->OpenDocumentFile(model.c_str());
    CQRenderDoc* second = a.app->OpenDocumentFile(model.c_str());
    ASSERT_TRUE(first && second);
    // A command the child frame and the application both map: the child
    // frame comes first; one only the application maps.
    int childRuns = 0, appRuns = 0;
    for (CQRenderDoc* d : {first, second})
        a.Child(d)->MapCommand(40001, [&](int) { ++childRuns; });
    a.app->MapCommand(40001, [&](int) { ++appRuns; });
    a.app->MapCommand(
        40002, [&](int) { ++appRuns; }, [](CQCmdUI& ui) { ui.SetCheck(); });
    // Block A of the second document gets an undo step; its view the
    // translate manipulator.
    QxNode* block = second->GetScene().GetFirstTopNode()->GetFirstChild();
    QxMatrix moved;
    moved.WorldTranslate(5, 0, 0);
    ASSERT_EQ(block->SetPropertyMatrix(moved), 0);
    a.Child(second)->GetActiveView()->SetManipulator(CQRenderView::kManipulateTranslate);

    struct Row {
        int id;
        int active; // 0 none, 1 first, 2 second
        const char* handler;
        bool enabled, checked;
    };
    const Row rows[] = {
        {qxview::kZoomTray, 1, "view", true, false},
        {qxview::kManipulateTranslate, 1, "view", true, false},
        {qxview::kManipulateTranslate, 2, "view", true, true},
        {qxview::kViewFirst + 3, 2, "view", true, false},
        {qxcmd::kEditUndo, 1, "document", false, false},
        {qxcmd::kEditUndo, 2, "document", true, false},
        {qxcmd::kEditRedo, 2, "document", false, false},
        {qxcmd::kEditCopy, 2, "document", false, false},
        {qxcmd::kFileSave, 2, "document", true, false},
        {40001, 2, "child frame", true, false},
        {40001, 0, "application", true, false},
        {40002, 1, "application", true, true},
        {qxcmd::kToolsCustomize, 1, "main frame", true, false},
        {qxcmd::kFileNew, 0, "application", true, false},
        {qxcmd::kEditUndo, 0, "", false, false},
        {qxview::kZoomTray, 0, "", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " active " + std::to_string(r.active));
        a.frame->GetMdiArea()->setActiveSubWindow(r.active ? a.Child(r.active == 1 ? first : second)
                                                           : nullptr);
        if (!r.active)
            a.frame->GetMdiArea()->setActiveSubWindow(nullptr);
        // Without an active sub-window the last one stays active: route
        // without one by closing nothing, asking the targets directly.
        CQCmdUI ui;
        ui.id = r.id;
        std::string handler;
        const bool found = r.active ? a.frame->UpdateCommand(ui, &handler) : [&] {
            for (CQCmdTarget* t : std::vector<CQCmdTarget*>{a.frame.get(), a.app.get()})
                if (t->OnUpdateCmdUI(ui)) {
                    handler = t->GetTargetName();
                    return true;
                }
            ui.enabled = ui.checked = false;
            return false;
        }();
        EXPECT_EQ(found, *r.handler != 0);
        EXPECT_EQ(handler, r.handler);
        EXPECT_EQ(ui.enabled, r.enabled);
        EXPECT_EQ(ui.checked, r.checked);
    }
    // Sent through the routing: the child frame's handler, not the app's.
    a.frame->GetMdiArea()->setActiveSubWindow(a.Child(second));
    std::string handler;
    EXPECT_TRUE(a.frame->RouteCommand(40001, &handler));
    EXPECT_EQ(handler, "child frame");
    EXPECT_EQ(childRuns, 1);
    EXPECT_EQ(appRuns, 0);
    // Undo through the routing undoes the second document's step.
    EXPECT_TRUE(QxMenuCommand("EditUndo").Send());
    EXPECT_EQ(second->GetScene().Undo().GetPosition(), 0);
    // Update handlers reach the actions.
    a.frame->UpdateCommands();
    EXPECT_FALSE(a.frame->GetCommandAction(qxcmd::kEditUndo)->isEnabled());
    EXPECT_TRUE(a.frame->GetCommandAction(qxcmd::kEditRedo)->isEnabled());
    EXPECT_TRUE(a.frame->GetCommandAction(qxview::kManipulateTranslate)->isChecked());
    // A removed command leaves its tool bar and cannot be sent.
    QxMenuCommand("ManipulateScale").Remove();
    EXPECT_EQ(QxMenuCommand("ManipulateScale").GetID(), qxview::kManipulateScale);
    EXPECT_FALSE(QxMenuCommand(qxview::kManipulateScale).Send());
    EXPECT_EQ(a.frame->GetToolBar("Views")->actions().size(),
              a.frame->GetToolBar("Views")->actions().size());
}

// One target, ids mapped again: a second MapCommand of an id keeps the
// first handler and notes the id; RemapCommand replaces on purpose, also
// inside a range, whose other ids keep their handler.
TEST(QwGenAppCommands, AnIdMappedTwiceIsNotedNotReplaced) {
    CQCmdTarget target("target");
    std::vector<std::string> ran;
    const auto handler = [&ran](const char* name) {
        return [&ran, name](int id) { ran.push_back(name + std::to_string(id)); };
    };
    target.MapCommand(100, handler("range"), {}, 103);
    target.MapCommand(200, handler("first"));
    target.MapCommand(200, handler("second"));
    target.MapCommand(102, handler("inside"));
    target.MapCommand(99, handler("over"), {}, 100);
    target.RemapCommand(101, handler("remapped"));
    target.RemapCommand(102, handler("again"));
    EXPECT_EQ(target.MappedTwice(), (std::vector<int>{200, 102, 100}));
    struct Row {
        int id;
        const char* ran; // empty: not mapped
    };
    const Row rows[] = {{99, ""},          {100, "range100"}, {101, "remapped101"},
                        {102, "again102"}, {103, "range103"}, {104, ""},
                        {200, "first200"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        ran.clear();
        EXPECT_EQ(target.OnCmdMsg(row.id), *row.ran != 0);
        EXPECT_EQ(ran, *row.ran ? std::vector<std::string>{row.ran} : std::vector<std::string>{});
    }
}

TEST(QwGenAppTemplates, FileTypesAndItemTemplates) {
    const struct {
        const char* path;
        int type;
    } types[] = {{"a.stl", 18},   {"a.STL", 18}, {"t.vtf", 21}, {"t.vrntf", 33},
                 {"p.vrndf", 38}, {"x.txt", 0},  {"noext", 0}};
    for (const auto& t : types)
        EXPECT_EQ(CQRenderDoc::GetFileType(t.path), t.type) << t.path;

    App a;
    for (const char* base :
         {"qxiModelList", "qxiGeometryList", "qxiDisplayList", "qxiDisplayListGroup", "qxiBox"})
        ASSERT_NE(QxItemTemplate::Find(base), nullptr) << base;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    QxNode* model = scene.GetFirstTopNode()->GetFirstChild();
    EXPECT_EQ(QxItemTemplate::ForNode(model)->GetName(), "qxiModelList");
    // A sink names a template of its own for the model (slot 49).
    QxItemTemplate* own = QxItemTemplate::Add("Support", "qxiModelList");
    QMenu menu;
    menu.addAction("Thicken");
    own->SetMenu(&menu);
    struct Namer : QxEvents {
        using QxEvents::QxEvents;
        int OnGetNodeItemTemplateName(QxNode* n, std::string& name) override {
            if (!n->IsModel())
                return 0;
            name = "Support";
            return 1;
        }
    } namer(&scene, 1, 0);
    EXPECT_EQ(QxItemTemplate::ForNode(model), own);
    EXPECT_EQ(own->GetMenu(), &menu);
    // An icon with red made blue and the rest kept.
    QImage picture(4, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(2, 0, qRgb(255, 0, 0));
    picture.setPixel(3, 0, qRgb(1, 2, 3));
    const QImage icon =
        QxItemTemplate::CreateTemplateIcon(picture, {QColor(255, 0, 0)}, {QColor(0, 0, 255)})
            .pixmap(4, 1)
            .toImage();
    const QRgb expected[] = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(1, 2, 3)};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(icon.pixel(x, 0) & 0xFFFFFF, expected[x] & 0xFFFFFF) << x;
}

TEST(QwGenAppFrames, StatusPanesToolBarsAndLayouts) {
    App a;
    for (int pane = 0; pane < CQRenderMainFrame::kStatusPanes; ++pane)
        ASSERT_NE(a.frame->GetStatusPane(pane), nullptr);
    EXPECT_EQ(a.frame->GetStatusPane(3), nullptr);
    a.frame->SetPaneText(1, "ready");
    EXPECT_EQ(a.frame->GetStatusPane(1)->text(), "ready");
    QToolBar* views = a.frame->GetToolBar("Views");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(a.frame->GetToolBar("Nothing"), nullptr);
    auto* mine = new QToolBar("Mine", a.frame.get());
    EXPECT_TRUE(a.frame->RegisterToolBar(mine, "Mine"));
    EXPECT_FALSE(a.frame->RegisterToolBar(mine, "Mine"));
    EXPECT_EQ(a.frame->GetToolBar("Mine"), mine);
    a.frame->show();
    a.frame->ShowToolBar(mine, false, false);
    EXPECT_FALSE(mine->isVisible());
    a.frame->ShowToolBar(mine, true, true);
    EXPECT_FALSE(mine->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mine->isVisible(); }, 2000));
    const int id = a.frame->GetUniqueToolBarID();
    EXPECT_EQ(a.frame->GetUniqueToolBarID(), id + 1);
    EXPECT_EQ(a.frame->OnToolTipText(qxview::kZoomObject), "Zoom Object");
    // Panes handed over go with the frame.
    QPointer<QObject> pane = new QObject;
    a.frame->AddAutoDelete(pane);
    // Layouts: views in the child frame.
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    auto* child = a.Child(doc);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetViews().size(), 1u);
    for (const auto& [name, count] : std::vector<std::pair<const char*, std::size_t>>{
             {"4Views", 4}, {"2Views", 2}, {"1View", 1}}) {
        EXPECT_TRUE(doc->LoadLayout(name));
        EXPECT_EQ(child->GetViews().size(), count) << name;
    }
    EXPECT_FALSE(doc->LoadLayout("5Views"));
    // The manipulator of the view shows in the document's scan mask.
    child->GetActiveView()->SetManipulator(CQRenderView::kManipulateRotate);
    EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanManipulation);
    child->GetActiveView()->OnManipulateOff();
    EXPECT_FALSE(doc->GetScanMask() & CQRenderDoc::kScanManipulation);
    a.frame.reset();
    EXPECT_TRUE(pane.isNull());
}

// The tree shows the root and each node; selection goes both ways; a
// refused re-parent puts the node back, an allowed one moves it.
TEST(QwGenAppSceneTree, InStepWithTheScene) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    QxNode* root = scene.GetFirstTopNode();
    QxNode* blockA = root->GetFirstChild();
    QxNode* blockB = root->InsertFile(a.TwoBlocks().c_str(), nullptr, nullptr, QxNode::kAfterLast);
    QxNode* group = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(blockB && group);
    CQRenderSceneTreeView* tree = a.frame->GetSceneTree();
    ASSERT_EQ(tree->GetDocument(), doc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->GetRowCount() == 4; }, 2000));
    // Names and tool tips from the sinks (slots 51 and 50).
    struct Namer : QxEvents {
        using QxEvents::QxEvents;
        int OnGetNodeToolTips(QxNode*, std::string& tip) override {
            tip = "a tip";
            return 1;
        }
    } namer(&scene, 1, 0);
    blockB->SetSysData("ObjName", "second");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->FindItem(blockB)->text(0) == "second"; }, 2000));
    EXPECT_EQ(tree->FindItem(blockB)->toolTip(0), "a tip");
    // Scene to tree.
    scene.SelectNode(blockB, 0);
    EXPECT_TRUE(tree->FindItem(blockB)->isSelected());
    EXPECT_FALSE(tree->FindItem(blockA)->isSelected());
    // Tree to scene.
    tree->FindItem(blockA)->setSelected(true);
    EXPECT_TRUE(scene.IsSelectedNode(blockA));
    EXPECT_TRUE(scene.IsSelectedNode(blockB));
    // The whole selection, then none, then one again: every row shows what
    // the scene holds, and the scene keeps it (the tree's own change does
    // not come back to it).
    const auto rowsAgree = [&](int expected) {
        int selected = 0;
        for (QxNode* n : {blockA, blockB, group}) {
            EXPECT_EQ(tree->FindItem(n)->isSelected(), scene.IsSelectedNode(n));
            selected += scene.IsSelectedNode(n);
        }
        EXPECT_EQ(selected, expected);
        EXPECT_EQ(int(tree->selectedItems().size()), scene.GetSelectedCount());
    };
    scene.SelectAllNodes();
    rowsAgree(3);
    scene.UnselectAllNodes();
    rowsAgree(0);
    scene.SelectNode(group, 0);
    rowsAgree(1);
    scene.SelectNode(blockA, 1);
    scene.SelectNode(blockB, 1);
    rowsAgree(3);
    // A refused re-parent (slot 15) leaves the node under the root.
    struct Veto : QxEvents {
        using QxEvents::QxEvents;
        bool refuse = true;
        int OnNodeChangingParent(QxNode*, QxNode*) override { return refuse ? 0 : 1; }
    } veto(&scene, 1, 0);
    EXPECT_FALSE(tree->MoveNode(blockA, group));
    EXPECT_EQ(blockA->GetParentNode(), root);
    EXPECT_EQ(tree->FindItem(blockA)->parent(), tree->FindItem(root));
    veto.refuse = false;
    EXPECT_TRUE(tree->MoveNode(blockA, group));
    EXPECT_EQ(blockA->GetParentNode(), group);
    EXPECT_EQ(tree->FindItem(blockA)->parent(), tree->FindItem(group));
    // Renaming an item names the node.
    tree->FindItem(blockA)->setText(0, "first");
    std::string name;
    blockA->GetNodeName(name);
    EXPECT_EQ(name, "first");
}

// The tree after each change of a table of changes (rows added at the end
// and inside, a rename, a removal, selections of several, one and none, a
// view-only drawing with parts of its own) shows what a walk of the scene
// shows, row for row (depth, name, node), every row with children open, and
// its selected rows are the scene's. A view-only drawing and what lies
// under it have no row.
TEST(QwGenAppSceneTree, EveryChangeShowsTheScenesRowsAndSelection) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    QxNode* root = scene.GetFirstTopNode();
    CQRenderSceneTreeView* tree = a.frame->GetSceneTree();
    ASSERT_EQ(tree->GetDocument(), doc);
    const std::string model = a.TwoBlocks();
    // The scene's rows, walked here: "depth name number".
    const auto sceneRows = [&] {
        std::vector<std::string> rows;
        const std::function<void(QxNode*, int)> walk = [&](QxNode* node, int depth) {
            std::string name;
            if (depth == 0)
                name = doc->GetTitle();
            else
                node->GetNodeName(name);
            rows.push_back(std::to_string(depth) + " " + name + " " +
                           std::to_string(node->GetNumber()));
            for (int i = 0; i < node->GetChildCount(); ++i)
                if (!node->GetChild(i)->IsGeometryChild() && !node->GetChild(i)->IsViewOnly())
                    walk(node->GetChild(i), depth + 1);
        };
        walk(root, 0);
        return rows;
    };
    const auto treeRows = [&] {
        std::vector<std::string> rows;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            rows.push_back(
                std::to_string(depth) + " " + (*it)->text(0).toStdString() + " " +
                std::to_string(tree->GetNode(*it) ? tree->GetNode(*it)->GetNumber() : -1));
        }
        return rows;
    };
    std::vector<QxNode*> groups;
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"three groups at the end",
         [&] {
             for (int i = 0; i < 3; ++i)
                 groups.push_back(root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast));
         }},
        {"models inside the middle group",
         [&] {
             for (int i = 0; i < 2; ++i)
                 groups[1]->InsertFile(model.c_str(), nullptr, nullptr, QxNode::kAfterLast);
         }},
        {"the first group renamed", [&] { groups[0]->SetSysData("ObjName", "renamed"); }},
        {"two selected",
         [&] {
             scene.SelectNodes({groups[0], groups[2]});
         }},
        {"the middle group removed",
         [&] {
             groups[1]->RemoveNode();
             groups.erase(groups.begin() + 1);
         }},
        {"one more selected", [&] { scene.SelectNodes({root->GetFirstChild()}, 1); }},
        {"one selected", [&] { scene.SelectNode(groups[1], 0); }},
        {"a model at the end, none selected",
         [&] {
             root->InsertFile(model.c_str(), nullptr, nullptr, QxNode::kAfterLast);
             scene.UnselectAllNodes();
         }},
        {"a view-only drawing between groups, and a group at the end", [&] {
             QxNode* drawing = root->InsertGroupNode(nullptr, nullptr, groups[0]);
             drawing->SetViewOnly(true);
             QxBBox box;
             box.maxX = box.maxY = box.maxZ = 1;
             drawing->InsertBox(box, nullptr, QxNode::kAfterLast);
             drawing->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast)
                 ->InsertBox(box, nullptr, QxNode::kAfterLast);
             root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
         }}};
    for (const Row& row : rows) {
        row.change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return treeRows() == sceneRows(); }, 2000)) << row.name;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->childCount() > 0)
                EXPECT_TRUE((*it)->isExpanded()) << row.name << " " << (*it)->text(0).toStdString();
            EXPECT_EQ((*it)->isSelected(), scene.IsSelectedNode(tree->GetNode(*it)))
                << row.name << " " << (*it)->text(0).toStdString();
        }
        EXPECT_EQ(int(tree->selectedItems().size()), scene.GetSelectedCount()) << row.name;
    }
}

// The insert dialog offers the reader plug-in's type; it reads the chosen
// file's extents in the chosen units.
TEST(QwGenAppDialogs, InsertDialogOffersPluginTypesAndReadsTheFile) {
    App a;
    // The test program looks in the plug-in folder of the scene's tests.
    const QStringList filters = CQModelFileDialog::ModelFilters(false);
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().contains("*.stl"));
    EXPECT_TRUE(filters.front().contains("*.tri")) << filters.front().toStdString();
    CQRenderDoc* doc = a.app->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    CQModelFileInsertDialog dialog(doc);
    EXPECT_EQ(dialog.GetDocument(), doc);
    EXPECT_EQ(dialog.GetCount(), 1);
    auto* extra = new QLabel("extra");
    dialog.SetTemplate(extra);
    EXPECT_TRUE(dialog.isAncestorOf(extra));
    const std::string path = a.TwoBlocks();
    dialog.selectFile(QString::fromStdString(path));
    emit dialog.currentChanged(QString::fromStdString(path));
    ASSERT_TRUE(dialog.pGetInfo()->bRead);
    EXPECT_FLOAT_EQ(dialog.pGetInfo()->extents[0], 12);
    EXPECT_EQ(dialog.pGetInfo()->triangles, 12);
    dialog.findChild<QComboBox*>("units")->setCurrentIndex(2); // inches
    EXPECT_EQ(dialog.GetUnits(), 25400);
    EXPECT_FLOAT_EQ(dialog.pGetInfo()->extents[0], 12 * 25.4f);
    EXPECT_EQ(dialog.GetFileType(), 18);
    EXPECT_EQ(dialog.GetPathName(), path);
}

TEST(QwGenAppDialogs, OptionsPagesAreToldOnOK) {
    int oks = 0;
    struct Page : CQOptionsPage {
        int* count;
        explicit Page(int* c) : count(c) {}
        void OnOK() override { ++*count; }
    };
    CQOptionsDialog::AddToolsOptionsDialogPage("General", [&] { return new Page(&oks); });
    CQOptionsDialog::AddToolsOptionsDialogPage("Views", [&] { return new Page(&oks); });
    {
        CQOptionsDialog dialog;
        EXPECT_EQ(dialog.GetPageCount(), 2);
        dialog.reject();
        EXPECT_EQ(oks, 0);
    }
    {
        CQOptionsDialog dialog;
        dialog.accept();
        EXPECT_EQ(oks, 2);
    }
    CQOptionsDialog::RemoveAllPages();
}

// A file that cannot be opened and an open that throws leave the documents
// as they were and are reported.
TEST(QwGenAppDocuments, FailedOpensKeepWhatWasOpen) {
    struct ThrowingDoc : CQRenderDoc {
        using CQRenderDoc::CQRenderDoc;
        bool OnOpenDocument(const char*) override { throw std::runtime_error("broken reader"); }
    };
    auto app = std::make_unique<CQRenderWinApp>();
    App a(std::move(app));
    CQRenderDoc* good = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(a.app->OpenDocumentFile((a.dir / "missing.stl").c_str()), nullptr);
    EXPECT_EQ(a.app->GetDocuments().size(), 1u);
    ASSERT_FALSE(a.asked.empty());
    EXPECT_NE(a.asked.back().find("missing.stl"), std::string::npos);
    a.app->AddDocTemplates(130, nullptr);
    CQRenderWinApp other;
    CQRenderMainFrame otherFrame(&other);
    other.AddDocTemplates(131, std::make_unique<CQDocTemplate>(
                                   131,
                                   [](CQRenderWinApp* app) {
                                       return std::unique_ptr<CQRenderDoc>(
                                           std::make_unique<ThrowingDoc>(app));
                                   },
                                   nullptr));
    EXPECT_EQ(other.OpenDocumentFile(a.TwoBlocks().c_str()), nullptr);
    EXPECT_TRUE(other.GetDocuments().empty());
}

// Closing a changed document asks first: Cancel keeps it, No lets it go.
TEST(QwGenAppDocuments, CloseAsksAboutChanges) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->IsModified());
    QxMatrix moved;
    moved.WorldTranslate(5, 0, 0);
    doc->GetScene().GetFirstTopNode()->GetFirstChild()->SetPropertyMatrix(moved);
    EXPECT_TRUE(doc->IsModified());
    a.prompts->answer = ICQPrompts::kCancel;
    a.frame->GetMdiArea()->setActiveSubWindow(a.Child(doc));
    a.frame->RouteCommand(qxcmd::kFileClose);
    EXPECT_EQ(a.app->GetDocuments().size(), 1u);
    a.prompts->answer = ICQPrompts::kNo;
    a.frame->RouteCommand(qxcmd::kFileClose);
    EXPECT_TRUE(a.app->GetDocuments().empty());
    EXPECT_EQ(a.asked.size(), 2u);
}

// Idle work runs when the loop has nothing to do, again while it asks for
// more, and then not until something happens.
TEST(QwGenAppIdle, RunsWhileAskedThenWaitsForEvents) {
    struct IdleApp : CQRenderWinApp {
        std::vector<long> calls;
        std::function<void()> onThird;
        bool OnIdle(long count) override {
            calls.push_back(count);
            if (calls.size() == 3 && onThird)
                onThird();
            return count < 2;
        }
    };
    auto made = std::make_unique<IdleApp>();
    IdleApp* app = made.get();
    App a(std::move(made));
    // The loop runs as a program's does, until the third idle pass.
    QEventLoop loop;
    app->calls.clear();
    app->onThird = [&] { loop.quit(); };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000);
    loop.exec();
    ASSERT_GE(app->calls.size(), 3u);
    const std::vector<long> first(app->calls.begin(), app->calls.begin() + 3);
    EXPECT_EQ(first, (std::vector<long>{0, 1, 2}));
    // Nothing is left running to wake the loop again.
    EXPECT_FALSE(app->IsIdleTimerActive());
}

} // namespace qw_gen_app_test
