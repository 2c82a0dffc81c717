// The ribbon's window over the program's whole ribbon on Qt's offscreen
// platform: the tabs with the context category in its colour, the
// application menu with the recent files, the quick access toolbar losing
// and regaining Build, the tab row's menu buttons per category with the
// looks' radio marks, command buttons writing their shown item back, the
// object-material combo's two-level drop-down, and the customisation
// dialog's lists.
#include "VxRibbonUi/MyRibbonBar.h"
#include "VxRibbonUi/RibbonImages.h"

#include "VxRibbon/MaterialGroups.h"
#include "VxRibbon/StudioRibbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <set>

namespace my_ribbon_bar_test {

// The whole ribbon of a three-material printer in multi-material mode.
struct Ribbon {
    explicit Ribbon(bool threeMaterials = true) : studio(Setup(threeMaterials)) {
        studio.Create(bar);
        widget = std::make_unique<CMyRibbonBar>(bar);
        // The program's activation, as the frame does it.
        QObject::connect(widget.get(), &CMyRibbonBar::CategoryActivated,
                         [this](int index) { studio.SetActiveCategory(bar, index); });
    }
    static VxRibbonSetup Setup(bool threeMaterials) {
        VxRibbonSetup s;
        s.multiMaterial = threeMaterials;
        s.mixingPrinter = threeMaterials;
        s.threeMaterials = threeMaterials;
        s.materialsSupported = threeMaterials ? 3 : 1;
        s.modeName = [](int mode) { return "Mode" + std::to_string(mode); };
        return s;
    }
    // The texts of the tab row's buttons.
    QStringList TabButtons() const {
        QStringList out;
        for (QToolButton* b : widget->TabRowButtons()->findChildren<QToolButton*>(
                 QString(), Qt::FindDirectChildrenOnly))
            out << b->text();
        return out;
    }
    QStringList QuickAccess() const {
        QStringList out;
        for (QToolButton* b : widget->QuickAccessBar()->findChildren<QToolButton*>(
                 QString(), Qt::FindDirectChildrenOnly))
            if (b->objectName().startsWith("qat_") && !b->isHidden())
                out << b->objectName().mid(4);
        return out;
    }
    CVxStudioRibbon studio;
    CVxRibbonBar bar;
    std::unique_ptr<CMyRibbonBar> widget;
};

QStringList Texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        // A section's separator carries its title.
        out << (a->isSeparator() && a->text().isEmpty() ? QString("-") : a->text());
    return out;
}

TEST(MyRibbonBarTest, TabsFollowTheCategoriesAndTheContextCategoryHasItsColour) {
    Ribbon r;
    QTabBar* tabs = r.widget->Tabs();
    // The model category is hidden until a model is selected.
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "A&rrange Tray");
    EXPECT_EQ(tabs->tabText(1), "&Zuz Erevevu");
    const int model = r.bar.FindCategoryByData(1);
    ASSERT_GT(model, 0);
    r.bar.ShowCategory(model, true);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Model &Settings");
    EXPECT_EQ(tabs->tabToolTip(1), "Model Settings");
    EXPECT_EQ(tabs->tabData(1).toInt(), 4);
    EXPECT_NE(tabs->tabTextColor(1), tabs->tabTextColor(0));

    // A click on a tab activates its category through the program.
    QSignalSpy activated(r.widget.get(), &CMyRibbonBar::CategoryActivated);
    tabs->setCurrentIndex(2);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(r.bar.GetCategory(r.bar.GetActiveCategory())->data, 6);
}

TEST(MyRibbonBarTest, ApplicationMenuHoldsItsCommandsAndTheRecentFiles) {
    Ribbon r;
    r.bar.ApplicationMenu().recentFiles = {"/trays/b.vrn", "/trays/a.vrn"};
    r.widget->Rebuild();
    QToolButton* app = r.widget->ApplicationButton();
    EXPECT_EQ(app->text(), "File");
    EXPECT_EQ(app->toolTip(), "Varno Studio Commands Menu");
    QMenu* menu = app->menu();
    ASSERT_NE(menu, nullptr);
    const QStringList texts = Texts(menu);
    // The default machine settings give the VRML import only.
    EXPECT_TRUE(texts.contains("&Import VRML File..."));
    EXPECT_FALSE(texts.contains("&Import AMF File..."));
    const int recent = int(texts.indexOf("Recent Documents"));
    ASSERT_GE(recent, 0);
    EXPECT_EQ(texts.mid(recent + 1, 2), (QStringList{"&1 /trays/b.vrn", "&2 /trays/a.vrn"}));
    EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{"Op&tions", "E&xit"}));
    // Items with a picture show it; Restart and the bottom buttons have
    // none.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->data().isValid() || a->data().toInt() >= 57616)
            continue;
        const bool pictured = a->text() != "&Restart" && a->text() != "Op&tions";
        EXPECT_EQ(!a->icon().isNull(), pictured) << a->text().toStdString();
    }

    // A recent tray's tip shows its picture; an item without one shows no
    // tip.
    QImage preview(40, 30, QImage::Format_RGB32);
    preview.fill(Qt::red);
    r.widget->SetTipImage([&](int id) { return id == 57617 ? preview : QImage(); });
    emit menu->hovered(menu->actions()[texts.indexOf("&2 /trays/a.vrn")]);
    ASSERT_TRUE(r.widget->Tooltip()->isVisible());
    EXPECT_EQ(r.widget->Tooltip()->Text(), "&2 /trays/a.vrn");
    EXPECT_EQ(r.widget->Tooltip()->Picture().size(), QSize(40, 30));
    emit menu->hovered(menu->actions()[texts.indexOf("&New")]);
    EXPECT_FALSE(r.widget->Tooltip()->isVisible());
    // The application button's own tip: its text and description.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), app->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(app, &help);
    ASSERT_TRUE(r.widget->Tooltip()->isVisible());
    EXPECT_TRUE(r.widget->Tooltip()->Text().startsWith("Varno Studio Commands Menu\nClick here"));

    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    menu->actions()[texts.indexOf("&2 /trays/a.vrn")]->trigger();
    menu->actions()[texts.indexOf("&New")]->trigger();
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands[0].at(0).toInt(), 57617);
    EXPECT_EQ(commands[1].at(0).toInt(), 57600);
}

TEST(MyRibbonBarTest, TabRowAndQuickAccessFollowTheActiveCategory) {
    Ribbon r;
    const QStringList trayRow = {"&Edit", "&View", "&Object", "&Tools", "Style", "About"};
    // The AMF and DXD imports are no elements on this station: not shown.
    const QStringList trayQat = {"30061", "173", "40252", "40275", "40100"};
    EXPECT_EQ(r.TabButtons(), trayRow);
    EXPECT_EQ(r.QuickAccess(), trayQat);

    r.widget->Tabs()->setCurrentIndex(1); // the job manager
    EXPECT_EQ(r.TabButtons(), (QStringList{"&Job", "Tools", "Style", "About"}));
    EXPECT_FALSE(r.QuickAccess().contains("40100"));

    r.widget->Tabs()->setCurrentIndex(0);
    EXPECT_EQ(r.TabButtons(), trayRow);
    EXPECT_EQ(r.QuickAccess(), trayQat) << "Build is back, once, in its place";

    // The Style menu: the four looks, the chosen one marked when it opens.
    auto* style = r.widget->TabRowButtons()->findChild<QToolButton*>("tab_Style");
    ASSERT_NE(style, nullptr);
    ASSERT_NE(style->menu(), nullptr);
    EXPECT_EQ(Texts(style->menu()),
              (QStringList{"&Blue Theme", "B&lack Theme", "&Silver Theme", "&Aqua Theme"}));
    int look = 40422;
    r.widget->SetCommandState([&](int id, bool& enabled, bool& checked) {
        enabled = true;
        checked = id == look;
    });
    emit style->menu()->aboutToShow();
    for (QAction* a : style->menu()->actions())
        EXPECT_EQ(a->isChecked(), a->data().toInt() == look) << a->text().toStdString();
    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    style->menu()->actions()[3]->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands[0].at(0).toInt(), 40423);

    // About is a menu button with its own command and the help menu.
    auto* about = r.widget->TabRowButtons()->findChild<QToolButton*>("tab_About");
    ASSERT_NE(about, nullptr);
    EXPECT_NE(about->menu(), nullptr);
}

TEST(MyRibbonBarTest, QuickAccessToolbarIsCustomised) {
    Ribbon r;
    QSignalSpy customize(r.widget.get(), &CMyRibbonBar::CustomizeRequested);
    auto* drop = r.widget->QuickAccessBar()->findChild<QToolButton*>("CustomizeQuickAccessToolbar");
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(drop->menu(), nullptr);
    drop->menu()->actions().back()->trigger();
    EXPECT_EQ(customize.count(), 1);

    // The toolbar's Build follows the element's text and state.
    for (CVxRibbonElement* e : r.bar.FindAll(40100)) {
        e->SetText("Build");
        e->enabled = false;
    }
    r.bar.Notify(CVxRibbonBar::Change::State);
    auto* build = r.widget->QuickAccessBar()->findChild<QToolButton*>("qat_40100");
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->text(), "Build");
    EXPECT_FALSE(build->isEnabled());

    r.widget->SetQuickAccessCommands({57601, 40100});
    EXPECT_EQ(r.QuickAccess(), (QStringList{"57601", "40100"}));
    EXPECT_EQ(r.widget->QuickAccessCommands(), (std::vector<int>{57601, 40100}));
    // The hidden elements are offered to the toolbar: the plane buttons
    // of the tray category among them, never a visible panel element.
    const std::vector<int> hidden = r.widget->HiddenCommands();
    for (int id : {40241, 40242, 40455})
        EXPECT_NE(std::find(hidden.begin(), hidden.end(), id), hidden.end()) << id;
    EXPECT_EQ(std::find(hidden.begin(), hidden.end(), 30061), hidden.end());
}

TEST(MyRibbonBarTest, ElementsTakeTheirClassesAndWriteChoicesBack) {
    Ribbon r;
    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    // Undo keeps its caption whatever its text becomes.
    std::vector<QWidget*> undo = r.widget->WidgetsOf(57643);
    ASSERT_FALSE(undo.empty());
    auto* fixed = qobject_cast<CConstTextButton*>(undo.front());
    ASSERT_NE(fixed, nullptr);
    for (CVxRibbonElement* e : r.bar.FindAll(57643))
        e->SetText("Undo Move");
    r.widget->SyncStates();
    EXPECT_EQ(fixed->text(), "Undo");

    // The Zoom button: choosing an item writes the shown item into the
    // data and runs the item's command.
    std::vector<QWidget*> zoom = r.widget->WidgetsOf(30021);
    CMenuRibonButton* gallery = nullptr;
    for (QWidget* w : zoom)
        if (auto* g = qobject_cast<CMenuRibonButton*>(w))
            gallery = g;
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->GetCount(), 3);
    gallery->menu()->actions()[0]->trigger();
    ASSERT_GE(commands.count(), 1);
    EXPECT_EQ(commands.back().at(0).toInt(), 30023);
    bool shownFirst = false;
    for (CVxRibbonElement* e : r.bar.FindAll(30023))
        shownFirst = shownFirst || (e->kind == RibbonKind::MenuGallery && e->shown == 0);
    EXPECT_TRUE(shownFirst);

    // Paste (in the model settings, shown with a selected model) runs its
    // command and offers its menu beside.
    r.bar.ShowCategory(r.bar.FindCategoryByData(1), true);
    std::vector<QWidget*> paste = r.widget->WidgetsOf(57637);
    ASSERT_FALSE(paste.empty());
    auto* pasteButton = qobject_cast<QToolButton*>(paste.front());
    ASSERT_NE(pasteButton, nullptr);
    ASSERT_NE(pasteButton->menu(), nullptr);
    EXPECT_EQ(pasteButton->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(pasteButton->menu()->actions().size(), 2);
    pasteButton->click();
    EXPECT_EQ(commands.back().at(0).toInt(), 57637);

    // Move keeps its large look.
    std::vector<QWidget*> move = r.widget->WidgetsOf(30401);
    ASSERT_FALSE(move.empty());
    auto* large = qobject_cast<CAlwaysLargeButton*>(move.front());
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->IsAlwaysLarge());

    // The tray category's estimate edits are read-only and 90 wide on a
    // one-material printer.
    Ribbon single(false);
    std::vector<QWidget*> estimate = single.widget->WidgetsOf(40000);
    ASSERT_FALSE(estimate.empty());
    auto* edit = qobject_cast<CMYRibbonEdit*>(estimate.front());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->minimumWidth(), 90);
}

TEST(MyRibbonBarTest, ObjectMaterialComboDropsDownAsATwoLevelMenu) {
    Ribbon r;
    CVxRibbonElement* combo = nullptr;
    for (CVxRibbonElement* e : r.bar.FindAll(40012))
        combo = e;
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->twoLevel);
    VxMaterialLists lists;
    lists.tray = {"P", "Q", "S"};
    lists.alone = lists.tray;
    lists.available = {"P", "m1", "m2", "Q", "m3", "S", "m4", "P", "m5", "Q"};
    FillMaterialCombos(*combo, lists);
    r.bar.Notify(CVxRibbonBar::Change::State);
    const std::vector<std::string> alone = {"P", "Q", "S"};
    r.widget->SetMaterialDropDown([&](CVxRibbonElement& e, CVxRibbonMenuItem& menu) {
        VxMaterialDropDown d = OpenMaterialDropDown(e, alone);
        menu = d.menu;
        return d.twoLevel;
    });
    r.bar.ShowCategory(r.bar.FindCategoryByData(1), true);
    std::vector<QWidget*> widgets = r.widget->WidgetsOf(40012);
    CTwoLevelMatrlComboBox* two = nullptr;
    for (QWidget* w : widgets)
        if (auto* t = qobject_cast<CTwoLevelMatrlComboBox*>(w))
            two = t;
    ASSERT_NE(two, nullptr);
    two->show();
    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    two->showPopup();
    auto* menu = two->findChild<QMenu*>("TwoLevelMaterialMenu");
    ASSERT_NE(menu, nullptr);
    QStringList top;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            top << a->text();
    // The tray's materials, then one sub-menu per group.
    EXPECT_EQ(top, (QStringList{"P", "Q", "S", "P+Q", "Q+S", "S+P", "P+Q+S"}));
    // The first material item is command 65335; the combo shows the items
    // the drop-down rebuilt.
    EXPECT_EQ(menu->actions()[0]->data().toInt(), 65335);
    EXPECT_EQ(two->count(), int(combo->items.size()));
    // The item's command, then the combo's own: the choice goes to the
    // selected models.
    menu->actions()[0]->trigger();
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands[0].at(0).toInt(), 65335);
    EXPECT_EQ(commands[1].at(0).toInt(), 40012);
    delete menu;
}

// The object-material combo of a three-material tray, filled with the
// grouping example, its drop-down answered as the program does.
struct MaterialRibbon : Ribbon {
    MaterialRibbon() {
        for (CVxRibbonElement* e : bar.FindAll(40012))
            combo = e;
        VxMaterialLists lists;
        lists.tray = {"P", "Q", "S"};
        lists.alone = lists.tray;
        lists.available = {"P", "m1", "m2", "Q", "m3", "S", "m4", "P", "m5", "Q"};
        FillMaterialCombos(*combo, lists);
        widget->SetMaterialDropDown([](CVxRibbonElement& e, CVxRibbonMenuItem& menu) {
            VxMaterialDropDown d = OpenMaterialDropDown(e, {"P", "Q", "S"});
            menu = d.menu;
            return d.twoLevel;
        });
        // m2 has a description but no colour: menus do not describe it.
        widget->SetMaterialColors([](const std::string& m) -> std::optional<QColor> {
            if (m == "m2")
                return std::nullopt;
            return QColor(m == "m1" ? Qt::darkGray : Qt::cyan);
        });
        widget->SetMaterialDescriptions([](const std::string& m) -> std::string {
            if (m == "m1")
                return "Rigid grey, half of each base";
            if (m == "m2")
                return "Flexible mix";
            if (m == "P")
                return "Vero P, rigid and opaque";
            return "";
        });
        bar.ShowCategory(bar.FindCategoryByData(1), true);
        bar.SetActiveCategory(bar.FindCategoryByData(1));
        for (QWidget* w : widget->WidgetsOf(40012))
            if (auto* t = qobject_cast<CTwoLevelMatrlComboBox*>(w))
                two = t;
        widget->resize(1200, 200);
        widget->show();
    }
    // The sub-menu of the group with this name in the open drop-down.
    QMenu* Group(QMenu* menu, const QString& name) const {
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == name)
                return a->menu();
        return nullptr;
    }
    static QAction* Item(QMenu* menu, const QString& name) {
        for (QAction* a : menu->actions())
            if (a->text() == name)
                return a;
        return nullptr;
    }
    // The mouse onto an item of an open menu.
    static void Hover(QMenu* menu, QAction* item) {
        QTest::mouseMove(menu, menu->actionGeometry(item).center());
        QApplication::processEvents();
    }
    CVxRibbonElement* combo = nullptr;
    CTwoLevelMatrlComboBox* two = nullptr;
};

TEST(MyRibbonBarTest, MaterialMenuDescribesTheMaterialBesideItsItem) {
    MaterialRibbon r;
    ASSERT_NE(r.two, nullptr);
    r.two->showPopup();
    auto* menu = r.two->findChild<QMenu*>("TwoLevelMaterialMenu");
    ASSERT_NE(menu, nullptr);
    QMenu* group = r.Group(menu, "P+Q");
    ASSERT_NE(group, nullptr);
    group->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    const CTrackTipWnd& tip = r.two->MaterialTip();

    // A mix with a colour and a description: the tip beside the item, 30
    // pixels in from the menu's right edge and 20 below the item's top.
    QAction* m1 = r.Item(group, "m1");
    ASSERT_NE(m1, nullptr);
    r.Hover(group, m1);
    ASSERT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.Text(), "Rigid grey, half of each base");
    EXPECT_EQ(tip.Command(), m1->data().toInt());
    const QPoint topRight = group->mapToGlobal(QPoint(group->width(), 0));
    EXPECT_EQ(tip.Window()->pos(),
              QPoint(topRight.x() - 30, topRight.y() + group->actionGeometry(m1).top() + 20));

    // No colour, no tip (its description notwithstanding); a material
    // without a description has none either.
    r.Hover(group, r.Item(group, "m2"));
    EXPECT_FALSE(tip.IsShown());
    r.Hover(group, r.Item(group, "Q"));
    EXPECT_FALSE(tip.IsShown());

    // A tray material in the first level; a key ends the tip.
    r.Hover(menu, r.Item(menu, "P"));
    ASSERT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.Text(), "Vero P, rigid and opaque");
    QTest::keyClick(menu, Qt::Key_Shift);
    EXPECT_FALSE(tip.IsShown());
    // A group's own entry describes nothing.
    r.Hover(menu, r.Item(menu, "P+Q"));
    EXPECT_FALSE(tip.IsShown());
    menu->close();
    delete menu;
}

// The driver's road to the same tips: the drop-down opened, an item made
// current, the tip read and the drop-down closed again, or the item
// clicked.
TEST(MyRibbonBarTest, MaterialMenuIsReadAndChosenThroughTheDropDown) {
    MaterialRibbon r;
    ASSERT_NE(r.two, nullptr);
    const struct {
        const char* group;
        const char* item;
        const char* tip;
    } rows[] = {{"P+Q", "m1", "Rigid grey, half of each base"},
                {"P+Q", "m2", ""}, // no colour
                {"", "P", "Vero P, rigid and opaque"},
                {"", "P+Q", ""}, // a group describes nothing
                {"Q+S", "Q", ""}};
    QStringList items;
    for (const auto& row : rows) {
        EXPECT_EQ(r.widget->MaterialMenuItem(40012, row.group, row.item, false, items), row.tip)
            << row.group << " " << row.item;
        EXPECT_FALSE(r.two->MaterialTip().IsShown());
    }
    EXPECT_EQ(items, (QStringList{"Q", "m3", "S"}));
    r.widget->MaterialMenuItem(40012, "", "", false, items);
    EXPECT_EQ(items, (QStringList{"P", "Q", "S", "P+Q", "Q+S", "S+P", "P+Q+S"}));
    // No menu is left open.
    QApplication::processEvents();
    for (QMenu* m : r.two->findChildren<QMenu*>())
        EXPECT_FALSE(m->isVisible());
    // A click on a group's item: its command (the n-th material item of
    // the drop-down gets 65336 - n: P, Q, S, then P, m1, m2, Q, then Q, m3),
    // then the combo's.
    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    EXPECT_EQ(r.widget->MaterialMenuItem(40012, "Q+S", "m3", true, items), "");
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands[0].at(0).toInt(), 65336 - 9);
    EXPECT_EQ(commands[1].at(0).toInt(), 40012);
    // No such combo: nothing.
    EXPECT_EQ(r.widget->MaterialMenuItem(40101, "", "P", false, items), "");
    EXPECT_TRUE(items.isEmpty());
}

TEST(MyRibbonBarTest, MaterialListsShowEachItemsDescriptionOrName) {
    MaterialRibbon r;
    // The first tray-material combo (tray category) with a description of
    // more than the tip's 79 characters.
    const std::string longText(100, 'x');
    r.widget->SetMaterialDescriptions([&](const std::string& m) -> std::string {
        return m == "P" ? "Vero P, rigid and opaque" : m == "S" ? longText : "";
    });
    CVxRibbonElement* first = r.bar.FindAll(40101).front();
    first->items = {"P", "Q", "S"};
    r.bar.Notify(CVxRibbonBar::Change::State);
    auto* combo = qobject_cast<CMatrlComboBox*>(r.widget->WidgetsOf(40101).front());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    const struct {
        int item;
        QString tip;
    } rows[] = {{0, "Vero P, rigid and opaque"},
                {1, "Q"}, // no description: its name
                {2, QString(79, 'x')}};
    for (const auto& row : rows)
        EXPECT_EQ(combo->itemData(row.item, Qt::ToolTipRole).toString(), row.tip) << row.item;
}

TEST(MyRibbonBarTest, ViewButtonOffersItsTenViewsInTwoColumns) {
    Ribbon r;
    QSignalSpy commands(r.widget.get(), &CMyRibbonBar::CommandRequested);
    CMenuRibonButton* view = nullptr;
    for (QWidget* w : r.widget->WidgetsOf(30457))
        if (auto* g = qobject_cast<CMenuRibonButton*>(w); g && g->GetCount() == 10)
            view = g;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetColumns(), 2);
    auto* grid = view->menu()->findChild<QWidget*>("GalleryGrid");
    ASSERT_NE(grid, nullptr);
    auto* cells = qobject_cast<QGridLayout*>(grid->layout());
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->columnCount(), 2);
    EXPECT_EQ(cells->rowCount(), 5);
    // The items fill each row from the left, in the command order, each
    // with its picture.
    const int order[] = {30450, 30457, 30455, 30458, 30454, 30459, 30452, 30460, 30453, 30451};
    for (int i = 0; i < 10; ++i) {
        auto* cell = qobject_cast<QToolButton*>(cells->itemAtPosition(i / 2, i % 2)->widget());
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->defaultAction()->data().toInt(), order[i]) << i;
        EXPECT_FALSE(cell->icon().isNull()) << i;
    }
    // A click in the grid chooses the view, ends the menu and shows it on
    // the button; the Zoom button keeps a plain one-column menu.
    view->menu()->popup(view->mapToGlobal(QPoint(0, view->height())));
    ASSERT_TRUE(view->menu()->isVisible());
    qobject_cast<QToolButton*>(cells->itemAtPosition(1, 1)->widget())->click();
    EXPECT_FALSE(view->menu()->isVisible());
    ASSERT_GE(commands.count(), 1);
    EXPECT_EQ(commands.back().at(0).toInt(), 30458);
    EXPECT_EQ(view->GetSelected(), 3);
    bool shown = false;
    for (CVxRibbonElement* e : r.bar.FindAll(30457))
        shown = shown || (e->kind == RibbonKind::MenuGallery && e->shown == 3);
    EXPECT_TRUE(shown);
    for (QWidget* w : r.widget->WidgetsOf(30021))
        if (auto* zoom = qobject_cast<CMenuRibonButton*>(w)) {
            EXPECT_EQ(zoom->menu()->findChild<QWidget*>("GalleryGrid"), nullptr);
            EXPECT_EQ(zoom->menu()->actions().size(), 3);
        }
}

TEST(MyRibbonBarTest, ElementsShowTheirCategoriesPicturesUntilTheRibbonDropsThem) {
    Ribbon r;
    struct Row {
        int id;
        int category; // data
        Qt::ToolButtonStyle style;
        QSize size;
    };
    const Row rows[] = {
        {57600, 5, Qt::ToolButtonTextUnderIcon, QSize(24, 24)},  // New: a large picture
        {40443, 6, Qt::ToolButtonTextUnderIcon, QSize(24, 24)},  // Connect
        {57635, 1, Qt::ToolButtonTextBesideIcon, QSize(16, 16)}, // Cut: small only
    };
    auto button = [&](const Row& row) -> QToolButton* {
        r.bar.ShowCategory(r.bar.FindCategoryByData(row.category), true);
        for (QWidget* w : r.widget->WidgetsOf(row.id))
            if (auto* b = qobject_cast<QToolButton*>(w))
                return b;
        return nullptr;
    };
    for (const Row& row : rows) {
        QToolButton* b = button(row);
        ASSERT_NE(b, nullptr) << row.id;
        EXPECT_FALSE(b->icon().isNull()) << row.id;
        EXPECT_EQ(b->toolButtonStyle(), row.style) << row.id;
        EXPECT_EQ(b->iconSize(), row.size) << row.id;
    }
    // Each strip ends where its elements' indexes end: an index beyond it
    // shows nothing.
    EXPECT_EQ(RibbonImageCount(200), 42);
    for (int strip : {200, 204, 230, 234, 280, 281, 220, 224, 250, 254,
                      258, 262, 261, 276, 403, 404, 406, 407, 408, kRibbonBarImages})
        for (int i = 0; i < RibbonImageCount(strip); ++i)
            EXPECT_FALSE(RibbonImage(strip, i).isNull()) << strip << " " << i;
    EXPECT_TRUE(RibbonImage(200, 42).isNull());
    EXPECT_TRUE(RibbonImage(999, 0).isNull());

    // "Clear" drops every picture, the command buttons' too; "Reset" takes
    // them again, the job manager's small pictures now its large ones.
    r.studio.ClearImages(r.bar);
    for (const Row& row : rows) {
        QToolButton* b = button(row);
        ASSERT_NE(b, nullptr) << row.id;
        EXPECT_TRUE(b->icon().isNull()) << row.id;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextOnly) << row.id;
    }
    for (QWidget* w : r.widget->WidgetsOf(30021))
        if (auto* zoom = qobject_cast<CMenuRibonButton*>(w)) {
            EXPECT_TRUE(zoom->icon().isNull());
            EXPECT_TRUE(zoom->ItemActions().front()->icon().isNull());
        }
    r.studio.ResetImages(r.bar);
    for (const Row& row : rows)
        EXPECT_FALSE(button(row)->icon().isNull()) << row.id;
    const CVxRibbonCategory* jobs = r.bar.GetCategory(r.bar.FindCategoryByData(6));
    EXPECT_EQ(jobs->smallImages, 230);
    EXPECT_EQ(QSize(jobs->smallWidth, jobs->smallHeight), QSize(24, 24));
}

// The same picture: the two icons drawn at one size agree pixel for pixel.
bool SamePicture(const QIcon& a, const QIcon& b) {
    return !a.isNull() && !b.isNull() &&
           a.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
               b.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The quick access toolbar's buttons show their elements' small pictures
// (a picture alone, the text as the tip), the application menu's elements
// first; "Clear" takes the categories' pictures from their copies too, not
// the application menu's; About shows the ribbon bar's own picture beside
// its text, whatever the categories' pictures.
TEST(MyRibbonBarTest, QuickAccessToolbarShowsItsElementsPicturesAndAboutItsOwn) {
    Ribbon r;
    r.widget->SetQuickAccessCommands({30061, 173, 40252, 40275, 40100, 57601, 30458});
    const struct {
        int id;
        int strip, index;
    } rows[] = {{30061, 204, 3},  {173, 281, 5},   {40252, 204, 16}, {40275, 204, 18},
                {40100, 204, 27}, {57601, 281, 7}, {30458, 404, 1}};
    const auto button = [&](int id) {
        return r.widget->QuickAccessBar()->findChild<QToolButton*>(QString("qat_%1").arg(id));
    };
    for (const auto& row : rows) {
        QToolButton* b = button(row.id);
        ASSERT_NE(b, nullptr) << row.id;
        EXPECT_TRUE(SamePicture(b->icon(), RibbonImage(row.strip, row.index))) << row.id;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << row.id;
        EXPECT_EQ(b->iconSize(), QSize(16, 16)) << row.id;
    }
    // The customisation dialog's lists show the same pictures; Restart has
    // none.
    EXPECT_TRUE(SamePicture(r.widget->CopyPicture(40252), RibbonImage(204, 16)));
    EXPECT_TRUE(r.widget->CopyPicture(40441).isNull());
    // A view's picture is the View button's for that view; Open's tip is
    // the application menu's text.
    EXPECT_TRUE(SamePicture(button(30458)->icon(), RibbonImage(258, 3)));
    EXPECT_EQ(button(57601)->toolTip(), "Open...");
    EXPECT_EQ(button(40100)->toolTip(), "Return to JQ");
    const QStringList tabs = r.widget->ShownButtons(CMyRibbonBar::ButtonRow::TabRow);
    EXPECT_EQ(tabs, (QStringList{"-1 &Edit", "-1 &View", "-1 &Object", "-1 &Tools", "-1 Style",
                                 "57664 About picture"}));
    auto* about = r.widget->TabRowButtons()->findChild<QToolButton*>("tab_About");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(SamePicture(about->icon(), RibbonImage(kRibbonBarImages, 0)));
    EXPECT_EQ(about->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    r.studio.ClearImages(r.bar);
    EXPECT_EQ(r.widget->ShownButtons(CMyRibbonBar::ButtonRow::QuickAccess),
              (QStringList{"30061 Insert", "173 &Import VRML File... picture", "40252 Placement",
                           "40275 Estimate", "40100 Return to JQ", "57601 &Open... picture",
                           "30458 South East Isometric picture"}));
    EXPECT_EQ(button(30061)->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(r.widget->ShownButtons(CMyRibbonBar::ButtonRow::TabRow).back(),
              "57664 About picture");
    // The job manager's tab row has its About too.
    r.widget->Tabs()->setCurrentIndex(1);
    EXPECT_EQ(r.widget->ShownButtons(CMyRibbonBar::ButtonRow::TabRow).back(),
              "57664 About picture");
    r.widget->Tabs()->setCurrentIndex(0);
    r.studio.ResetImages(r.bar);
    for (const auto& row : rows)
        EXPECT_TRUE(SamePicture(button(row.id)->icon(), RibbonImage(row.strip, row.index)))
            << row.id;
}

TEST(MyRibbonBarTest, BuildButtonKeepsItsSizeWhateverItsCaption) {
    Ribbon r;
    auto* build = qobject_cast<CLargeTextButton*>(r.widget->WidgetsOf(40100).front());
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->text(), "Return to JQ");
    EXPECT_FALSE(build->icon().isNull());
    const QFontMetrics fm = build->fontMetrics();
    // Room for the picture and two caption lines with 3 pixels more.
    EXPECT_EQ(build->TextBelowHeight(), 2 * fm.height() + 3);
    EXPECT_EQ(build->TextBesideHeight(), build->TextBelowHeight());
    const QSize before = build->sizeHint();
    EXPECT_GE(before.height(), build->iconSize().height() + 2 * fm.height() + 3);
    EXPECT_GE(before.width(),
              std::max(fm.horizontalAdvance("Return to"), fm.horizontalAdvance("JQ")));
    for (CVxRibbonElement* e : r.bar.FindAll(40100))
        e->SetText("Build");
    r.widget->SyncStates();
    EXPECT_EQ(build->text(), "Build");
    EXPECT_EQ(build->sizeHint().height(), before.height());
}

TEST(MyRibbonBarTest, LoadedMaterialsLineFollowsItsTextAtTheRight) {
    Ribbon r;
    std::string text = "Currently Loaded: VeroCyan, VeroMagenta";
    int asked = 0; // the program reads its text from the station's files
    r.widget->SetLoadedMaterialsText([&] {
        ++asked;
        return text;
    });
    CMyToolBarButton* loaded = r.widget->LoadedMaterialsButton();
    ASSERT_NE(loaded, nullptr);
    r.widget->resize(1400, 200);
    r.widget->show();
    QApplication::processEvents();
    const QFontMetrics fm(loaded->font());
    EXPECT_TRUE(loaded->font().bold());
    EXPECT_EQ(loaded->MeasureItem(), fm.horizontalAdvance(QString::fromStdString(text)) + 150);
    EXPECT_EQ(loaded->width(), loaded->MeasureItem());
    // Drawn right-aligned in its colour: no text pixel in the 150 pixels
    // of room at the left.
    auto leftmostInk = [&] {
        const QImage shot = loaded->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int left = shot.width();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (CMyToolBarButton::kTextColor & 0xFFFFFF))
                    left = std::min(left, x);
        return left;
    };
    const int left = leftmostInk();
    ASSERT_LT(left, loaded->width());
    EXPECT_GE(left, 150 - 2);
    // Drawing again asks the program nothing: the text is asked when the
    // states are synchronised.
    asked = 0;
    for (int i = 0; i < 3; ++i)
        loaded->repaint();
    EXPECT_EQ(asked, 0);
    // Another text: the states' next synchronisation asks for it, and the
    // picture and the width follow.
    text = "Loaded material: VeroClear";
    r.bar.Notify(CVxRibbonBar::Change::State);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(loaded->Text(), QString::fromStdString(text));
    EXPECT_EQ(loaded->width(), fm.horizontalAdvance(QString::fromStdString(text)) + 150);
    EXPECT_GE(leftmostInk(), 150 - 2);
    EXPECT_LT(leftmostInk(), loaded->width());
}

// A picture of `widgets` together as the screen shows them (on a real X
// server the popups over the window), else of each one drawn alone side
// by side; saved in out/screenshots.
QImage SaveShot(const QString& name, const std::vector<QWidget*>& widgets) {
    QRect area;
    for (QWidget* w : widgets)
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    QImage shot;
    if (QGuiApplication::platformName() == "xcb") {
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                   .toImage();
    } else {
        int width = 0, height = 0;
        for (QWidget* w : widgets) {
            width += w->width();
            height = std::max(height, w->height());
        }
        shot = QImage(width, height, QImage::Format_RGB32);
        shot.fill(Qt::white);
        QPainter p(&shot);
        int x = 0;
        for (QWidget* w : widgets) {
            p.drawPixmap(x, 0, w->grab());
            x += w->width();
        }
    }
    const QString folder =
        QString::fromStdString(std::string(VARNO_SOURCE_DIR) + "/out/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(
        shot.save(folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") + name, "PNG"))
        << name.toStdString();
    return shot;
}

// How many colours a picture holds: a drawn tip or menu has many.
int Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

TEST(RibbonScreenshot, MaterialTipAndTheTwoColumnViewMenu) {
    MaterialRibbon r;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.widget.get()));
    r.two->showPopup();
    auto* menu = r.two->findChild<QMenu*>("TwoLevelMaterialMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Room on the screen for the menu, its group's menu and the tip.
    menu->move(200, menu->y());
    QMenu* group = r.Group(menu, "P+Q");
    group->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(group));
    // The item made current as the keys or the mouse do.
    group->setActiveAction(r.Item(group, "m1"));
    QApplication::processEvents();
    const CTrackTipWnd& tip = r.two->MaterialTip();
    ASSERT_TRUE(tip.IsShown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip.Window()));
    tip.Window()->repaint();
    QApplication::processEvents();
    const QImage shot = SaveShot("VxRibbon-material-tip.png", {menu, group, tip.Window()});
    EXPECT_GT(Colours(shot), 8);
    menu->close();
    delete menu;

    for (QWidget* w : r.widget->WidgetsOf(30457))
        if (auto* view = qobject_cast<CMenuRibonButton*>(w); view && view->GetColumns() == 2) {
            r.bar.SetActiveCategory(r.bar.FindCategoryByData(5));
            QApplication::processEvents();
            view->menu()->popup(view->mapToGlobal(QPoint(0, view->height())));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view->menu()));
            EXPECT_GT(Colours(SaveShot("VxRibbon-view-menu.png", {view->menu()})), 8);
            view->menu()->close();
        }
}

// The quick access toolbar with its pictures and the tab row's buttons
// with About's, as the screen shows them.
TEST(RibbonScreenshot, QuickAccessToolbarAndTheTabRow) {
    Ribbon r;
    r.widget->resize(1200, 200);
    r.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.widget.get()));
    QApplication::processEvents();
    const QImage shot = SaveShot("VxRibbon-quick-access.png",
                                 {r.widget->ApplicationButton(), r.widget->QuickAccessBar()});
    EXPECT_GT(Colours(shot), 8);
    EXPECT_GT(Colours(SaveShot("VxRibbon-tab-row.png", {r.widget->TabRowButtons()})), 8);
}

} // namespace my_ribbon_bar_test
