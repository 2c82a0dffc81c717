// The ribbon's element widgets on Qt's offscreen platform: the rules that
// keep their meaning (fixed captions, the always large look, the command
// button's items and selection, the edit's width and read-only state, the
// swatches, the palette's colour matching, the list rule) and the
// customisation dialog's lists.
#include "VxRibbonUi/RibbonElements.h"
#include "VxRibbonUi/RibbonCustomize.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <map>
#include <set>

namespace ribbon_elements_test {

TEST(RibbonElementsTest, ListRuleNamesAnElementBySecondaryTextThenCaption) {
    struct Row {
        const char* caption;
        const char* secondary;
        const char* listed;
    } rows[] = {
        {"Undo", "Undo the last action", "Undo the last action"},
        {"Undo", "", "Undo"},
        {"", "Color", "Color"},
        {"", "", ""}, // left out of the list
    };
    for (const Row& r : rows)
        EXPECT_EQ(RibbonListName(r.caption, r.secondary), r.listed)
            << r.caption << "|" << r.secondary;
}

TEST(RibbonElementsTest, ConstTextButtonKeepsItsCaption) {
    CConstTextButton undo("Undo");
    undo.SetText("Undo Move");
    undo.SetText("Undo Scale");
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_EQ(undo.Caption(), "Undo");
    // The later text is what its tool tip says.
    EXPECT_EQ(undo.toolTip(), "Undo Scale");
}

TEST(RibbonElementsTest, AlwaysLargeButtonShowsItsLargeLook) {
    CAlwaysLargeButton plain, large;
    large.SetAlwaysLarge();
    EXPECT_TRUE(large.IsAlwaysLarge());
    EXPECT_FALSE(plain.IsAlwaysLarge());
    EXPECT_EQ(plain.toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(large.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(large.iconSize(), QSize(30, 30));
}

TEST(RibbonElementsTest, MenuRibonButtonShowsTheChosenCommand) {
    const std::map<int, std::string> strings = {
        {30023, "Zoom the whole tray\nZoom Tray"},
        {30021, "Zoom all models\nZoom Work Area"},
        {30029, "Zoom Object"}, // no line break: the whole string is the text
    };
    auto lookup = [&](int id) { return strings.count(id) ? strings.at(id) : std::string(); };
    CMenuRibonButton zoom(30021, "Zoom", lookup);
    for (int id : {30023, 30021, 30029})
        zoom.AddCommand(id);
    ASSERT_EQ(zoom.GetCount(), 3);
    ASSERT_NE(zoom.menu(), nullptr);
    ASSERT_EQ(zoom.menu()->actions().size(), 3);
    // Each item's tool tip: its string up to the line break.
    EXPECT_EQ(zoom.menu()->actions()[0]->toolTip(), "Zoom the whole tray");
    EXPECT_EQ(zoom.menu()->actions()[0]->text(), "Zoom Tray");
    EXPECT_EQ(zoom.menu()->actions()[2]->text(), "Zoom Object");

    EXPECT_EQ(zoom.GetSelected(), -1);
    EXPECT_EQ(zoom.GetCurrentCommand(), 30021);
    zoom.SelectItem(1);
    EXPECT_EQ(zoom.text(), "Zoom Work Area");
    EXPECT_EQ(zoom.toolTip(), "Zoom all models");
    EXPECT_EQ(zoom.GetCurrentCommand(), 30021);

    // An item of the menu: the button shows it and runs it, and so does a
    // click on the button afterwards.
    QSignalSpy chosen(&zoom, &CMenuRibonButton::CommandChosen);
    zoom.menu()->actions()[0]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 30023);
    EXPECT_EQ(zoom.text(), "Zoom Tray");
    zoom.click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 30023);

    // An index outside the commands: the button's own command again.
    zoom.SelectItem(7);
    EXPECT_EQ(zoom.GetCurrentCommand(), 30021);
}

// The button keeps one size whichever item it shows: room for its widest
// text, 10 pixels more each way below a picture.
TEST(RibbonElementsTest, MenuRibonButtonKeepsOneSizeForAllItsItems) {
    const QString wide = "Zoom to every model on the tray";
    const std::map<int, std::string> strings = {
        {1, "Zoom"}, {2, wide.toStdString()}, {3, "Zoom Object"}};
    auto lookup = [&](int id) { return strings.at(id); };
    QPixmap picture(24, 24);
    picture.fill(Qt::darkGreen);
    for (const bool pictured : {false, true}) {
        SCOPED_TRACE(pictured);
        CMenuRibonButton zoom(1, "Zoom", lookup);
        for (int id : {1, 2, 3})
            zoom.AddCommand(id);
        if (pictured) {
            zoom.setIconSize(QSize(24, 24));
            zoom.SetImages([&](int) { return QIcon(picture); }, QIcon(picture));
        }
        std::set<std::pair<int, int>> sizes;
        for (int i : {0, 1, 2, 0}) {
            zoom.SelectItem(i);
            sizes.insert({zoom.sizeHint().width(), zoom.sizeHint().height()});
        }
        EXPECT_EQ(sizes.size(), 1u);
        const QFontMetrics fm = zoom.fontMetrics();
        EXPECT_GE(zoom.sizeHint().width(), fm.horizontalAdvance(wide) + (pictured ? 10 : 0));
        // A button of short texts alone is narrower.
        CMenuRibonButton small(1, "Zoom", [](int) { return std::string("Zoom"); });
        small.AddCommand(1);
        if (pictured) {
            small.setIconSize(QSize(24, 24));
            small.SetImages([&](int) { return QIcon(picture); }, QIcon(picture));
        }
        small.SelectItem(0);
        EXPECT_LT(small.sizeHint().width(), zoom.sizeHint().width());
        if (pictured)
            EXPECT_EQ(zoom.sizeHint().height(), small.sizeHint().height()) << "one line each";
    }
}

TEST(RibbonElementsTest, MenuRibonButtonWithoutCommandStringsShowsItsOwnText) {
    auto lookup = [](int) { return std::string("Other\nOther text"); };
    CMenuRibonButton units(40233, "Units ", lookup, false);
    units.AddCommand(40233);
    units.AddCommand(40234);
    for (int i = 0; i < units.GetCount(); ++i)
        EXPECT_EQ(units.GetItemText(i), "Units ");
    units.SelectItem(1);
    EXPECT_EQ(units.text(), "Units ");
    EXPECT_EQ(units.GetCurrentCommand(), 40234);
}

TEST(RibbonElementsTest, RibbonEditKeepsItsWidthAndReadOnlyState) {
    CMYRibbonEdit plain;
    CMYRibbonEdit estimate(90, true);
    CMenuResinLbl label;
    EXPECT_EQ(plain.MinWidth(), 80);
    EXPECT_EQ(plain.minimumWidth(), 80);
    EXPECT_FALSE(plain.isReadOnly());
    EXPECT_EQ(estimate.minimumWidth(), 90);
    EXPECT_GE(estimate.sizeHint().width(), 0);
    EXPECT_TRUE(estimate.isReadOnly());
    EXPECT_EQ(estimate.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(label.isReadOnly());

    // The same text again changes nothing: no edit signal, the cursor stays.
    plain.SetEditText("12.5");
    plain.setCursorPosition(2);
    QSignalSpy changed(&plain, &QLineEdit::textChanged);
    plain.SetEditText("12.5");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(plain.cursorPosition(), 2);
    plain.SetEditText("13");
    EXPECT_EQ(changed.count(), 1);
}

TEST(RibbonElementsTest, SwatchesTakeTheMaterialColourOrGrey) {
    const QImage templ = MaterialSwatchTemplate();
    ASSERT_EQ(templ.size(), QSize(16, 15));
    std::map<std::string, QColor> colours = {{"VeroBlue", QColor(20, 60, 200)}};
    CMatrlComboBox combo([&](const std::string& m) -> std::optional<QColor> {
        if (colours.count(m))
            return colours[m];
        return std::nullopt;
    });
    EXPECT_EQ(combo.SwatchColor("VeroBlue"), qRgb(20, 60, 200));
    EXPECT_EQ(combo.SwatchColor("Unknown"), qRgb(110, 110, 110));

    const QImage blue = MakeMaterialSwatch(templ, combo.SwatchColor("VeroBlue"));
    const QImage grey = MakeMaterialSwatch(templ, combo.SwatchColor("Unknown"));
    // The white inside takes the colour; the frame keeps its own.
    EXPECT_EQ(blue.pixel(8, 7) & 0xFFFFFF, qRgb(20, 60, 200) & 0xFFFFFF);
    EXPECT_EQ(grey.pixel(8, 7) & 0xFFFFFF, kNoMaterialColor & 0xFFFFFF);
    EXPECT_EQ(blue.pixel(0, 0), templ.pixel(0, 0));
    // Only pure white is replaced.
    QImage almost = templ;
    almost.setPixel(3, 3, qRgb(255, 255, 254));
    EXPECT_EQ(MakeMaterialSwatch(almost, qRgb(1, 2, 3)).pixel(3, 3) & 0xFFFFFF, 0xFFFFFEu);

    combo.SetItems({"VeroBlue", "Unknown"});
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), "Unknown");
    const QImage shown = combo.itemIcon(1).pixmap(16, 15).toImage();
    EXPECT_EQ(shown.pixel(8, 7) & 0xFFFFFF, kNoMaterialColor & 0xFFFFFF);
}

TEST(RibbonElementsTest, TwoLevelDropDownIsAMenuWithASubMenuPerGroup) {
    CTwoLevelMatrlComboBox combo([](const std::string&) { return std::nullopt; });
    combo.SetItems({"P", "Q", "P+Q", "m1", "m2", "m3"});
    using Item = CVxRibbonMenuItem;
    Item entries;
    entries.items = {Item::Command(65335, "P"), Item::Command(65334, "Q"),
                     Item::Popup("P+Q", {Item::Command(65333, "m1"), Item::Command(65332, "m2"),
                                         Item::Command(0, "m3")}),
                     Item::Popup("Q+S", {})};
    QMenu* menu = combo.BuildMenu(entries);
    const QList<QAction*> top = menu->actions();
    // Two materials and one sub-menu: the empty group is not offered.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), "P");
    EXPECT_EQ(top[0]->data().toInt(), 65335);
    ASSERT_NE(top[2]->menu(), nullptr);
    EXPECT_EQ(top[2]->text(), "P+Q");
    const QList<QAction*> sub = top[2]->menu()->actions();
    ASSERT_EQ(sub.size(), 3);
    EXPECT_EQ(sub[1]->text(), "m2");
    // An item with its command asks for the command; one past the
    // commands' range is chosen in the list itself.
    QSignalSpy commands(&combo, &CTwoLevelMatrlComboBox::MaterialCommand);
    QSignalSpy chosen(&combo, &CTwoLevelMatrlComboBox::MaterialChosen);
    sub[1]->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.takeFirst().at(0).toInt(), 65332);
    EXPECT_EQ(chosen.count(), 0);
    sub[2]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 5);
    EXPECT_EQ(combo.currentText(), "m3");
    delete menu;
}

TEST(RibbonElementsTest, PaletteMatchesColoursWithTheirLowBitsCleared) {
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            picture.setPixel(x, y, qRgb(201, 14, 99)); // the material's colour, low bits set
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 30; ++x)
            picture.setPixel(x, y, qRgb(30, 200, 30)); // no material's colour
    CMFCColorTriangle palette(picture);
    EXPECT_EQ(palette.size(), QSize(40 + 16, 20 + 12));
    palette.AddMaterial(qRgb(200, 12, 96), "VeroMagenta");
    palette.AddMaterial(qRgb(10, 10, 250), "VeroBlue");

    struct Row {
        QRgb colour;
        const char* material; // null: none
    } rows[] = {
        {qRgb(200, 12, 96), "VeroMagenta"},
        {qRgb(203, 15, 99), "VeroMagenta"}, // equal after clearing the low bits
        {qRgb(204, 12, 96), nullptr},       // one step away after clearing
        {qRgb(255, 255, 255), nullptr},
        {qRgb(11, 9, 251), "VeroBlue"},
        {qRgb(30, 200, 30), nullptr},
    };
    for (const Row& r : rows) {
        const std::optional<std::string> m = palette.ColorToMaterial(r.colour);
        EXPECT_EQ(m.has_value(), r.material != nullptr) << std::hex << r.colour;
        if (m && r.material) {
            EXPECT_EQ(*m, r.material);
        }
    }
    // Points of the window: the picture lies at (7, 6).
    EXPECT_EQ(palette.ColorAt(QPoint(7 + 5, 6 + 5)), qRgb(201, 14, 99) & 0xFFFFFF);
    EXPECT_EQ(palette.ColorAt(QPoint(2, 2)), 0u);
    EXPECT_EQ(palette.TipAt(QPoint(7 + 5, 6 + 5)), "VeroMagenta");
    EXPECT_EQ(palette.TipAt(QPoint(7 + 25, 6 + 5)), "Select Material");
    // Black (colour 0) names nothing.
    EXPECT_EQ(palette.TipAt(QPoint(7 + 35, 6 + 5)), "Select Material");

    // A click on a colour of no material keeps the palette open; a click
    // on a material picks it.
    palette.show();
    QSignalSpy picked(&palette, &CMFCColorTriangle::MaterialPicked);
    auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), palette.mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&palette, &press);
    };
    click(QPoint(7 + 25, 6 + 5));
    EXPECT_EQ(picked.count(), 0);
    EXPECT_TRUE(palette.isVisible());
    palette.setAttribute(Qt::WA_DeleteOnClose, false);
    click(QPoint(7 + 5, 6 + 5));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toString(), "VeroMagenta");
    EXPECT_FALSE(palette.isVisible());
}

TEST(RibbonElementsTest, TwoLevelComboInSingleLevelOpensThePalette) {
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 200, 0));
    CTwoLevelMatrlComboBox combo([](const std::string& m) -> std::optional<QColor> {
        if (m == "Green")
            return QColor(0, 200, 0);
        return std::nullopt;
    });
    combo.SetItems({"Grey", "Green"});
    // Single-level: the drop-down gives no menu.
    combo.SetDropDown([] { return std::nullopt; });
    combo.SetPalettePicture(picture);
    combo.show();
    QSignalSpy chosen(&combo, &CTwoLevelMatrlComboBox::MaterialChosen);
    combo.showPopup();
    CMFCColorTriangle* palette = combo.OpenPalette();
    ASSERT_NE(palette, nullptr);
    // A further drop-down while it is open does nothing.
    combo.showPopup();
    EXPECT_EQ(combo.OpenPalette(), palette);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10),
                      palette->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(palette, &press);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(combo.currentText(), "Green");
    // The palette closes after the pick and the combo lets it go.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(combo.OpenPalette(), nullptr);
}

TEST(RibbonElementsTest, LooksWriteTheirVisualStyleAndGiveAPaletteEach) {
    struct Row {
        int command;
        const char* text;
        int visualStyle;
    } rows[] = {{40420, "&Blue Theme", 5},
                {40421, "B&lack Theme", 6},
                {40422, "&Silver Theme", 8},
                {40423, "&Aqua Theme", 7}};
    std::vector<QRgb> windows;
    for (const Row& r : rows) {
        const RibbonLook* look = FindRibbonLook(r.command);
        ASSERT_NE(look, nullptr) << r.command;
        EXPECT_STREQ(look->menuText, r.text);
        EXPECT_EQ(look->visualStyle, r.visualStyle);
        windows.push_back(RibbonLookPalette(r.command).color(QPalette::Window).rgb());
    }
    EXPECT_EQ(FindRibbonLook(kSimpleLook), nullptr);
    windows.push_back(RibbonLookPalette(kSimpleLook).color(QPalette::Window).rgb());
    std::sort(windows.begin(), windows.end());
    EXPECT_EQ(std::unique(windows.begin(), windows.end()), windows.end())
        << "every look has its own window colour";
    EXPECT_EQ(RibbonLookPalette(kSimpleLook), QApplication::style()->standardPalette());
}

TEST(RibbonElementsTest, CustomizeDialogOffersItsCategoriesAndEditsTheToolbar) {
    std::vector<RibbonCommandCategory> categories = {
        {"Popular Commands", {{57600, "New", {}}, {57601, "Open", {}}, {40100, "", {}}}},
        {"Commands not in the Ribbon",
         {{40241, "Bottom", {}}, {40243, "  ", {}}, {40242, "Top", {}}}},
    };
    CMyRibbonCustomizePropertyPage dialog(categories, {{30061, "Insert", {}}, {57601, "Open", {}}});
    EXPECT_EQ(dialog.windowTitle(), "Options");
    ASSERT_EQ(dialog.CategoryCombo()->count(), 2);
    EXPECT_EQ(dialog.CategoryCombo()->itemText(0), "Popular Commands");
    EXPECT_EQ(dialog.CategoryCombo()->itemText(1), "Commands not in the Ribbon");
    // A command without a name is left out.
    EXPECT_EQ(dialog.CommandList()->count(), 2);
    dialog.CategoryCombo()->setCurrentIndex(1);
    ASSERT_EQ(dialog.CommandList()->count(), 2);
    EXPECT_EQ(dialog.CommandList()->item(1)->text(), "Top");
    dialog.CommandList()->setCurrentRow(1);
    dialog.AddSelected();
    dialog.AddSelected(); // once only
    dialog.ToolbarList()->setCurrentRow(1);
    dialog.RemoveSelected();
    EXPECT_EQ(dialog.GetToolbar(), (std::vector<int>{30061, 40242}));
}

// Each command shows the picture the toolbar would show for it, in both
// lists, and takes it along into the toolbar's list.
TEST(RibbonElementsTest, CustomizeDialogShowsTheToolbarsPictures) {
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const std::vector<RibbonCommandCategory> categories = {
        {"Popular Commands", {{57600, "New", QIcon(red)}, {40441, "Restart", QIcon()}}}};
    CMyRibbonCustomizePropertyPage dialog(categories, {{30061, "Insert", QIcon(blue)}});
    const auto colour = [](const QListWidgetItem* item) {
        return item->icon().isNull() ? QColor()
                                     : QColor(item->icon().pixmap(16, 16).toImage().pixel(8, 8));
    };
    ASSERT_EQ(dialog.CommandList()->count(), 2);
    EXPECT_EQ(colour(dialog.CommandList()->item(0)), QColor(Qt::red));
    EXPECT_FALSE(colour(dialog.CommandList()->item(1)).isValid()) << "no picture";
    EXPECT_EQ(colour(dialog.ToolbarList()->item(0)), QColor(Qt::blue));
    dialog.CommandList()->setCurrentRow(0);
    dialog.AddSelected();
    ASSERT_EQ(dialog.ToolbarList()->count(), 2);
    EXPECT_EQ(colour(dialog.ToolbarList()->item(1)), QColor(Qt::red));
}

TEST(RibbonElementsTest, PaletteTipDescribesOnlyTheMaterialUnderTheMouse) {
    // Left third a material with a description, middle one without, right
    // third no material's colour; a black column at the far right.
    QImage picture(31, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 31; ++x)
            picture.setPixel(x, y,
                             x < 10   ? qRgb(200, 12, 96)
                             : x < 20 ? qRgb(10, 10, 250)
                             : x < 30 ? qRgb(30, 200, 30)
                                      : qRgb(0, 0, 0));
    CMFCColorTriangle palette(picture);
    palette.AddMaterial(qRgb(200, 12, 96), "VeroMagenta");
    palette.AddMaterial(qRgb(10, 10, 250), "VeroBlue");
    palette.AddMaterial(qRgb(0, 0, 0), "VeroBlack");
    palette.SetDescriptions([](const std::string& m) {
        return m == "VeroMagenta" ? std::string("Rigid & opaque <magenta>") : std::string();
    });
    palette.show();
    auto tipAt = [&](int x) {
        const QPoint at(CMFCColorTriangle::kImageX + x, CMFCColorTriangle::kImageY + 5);
        QHelpEvent help(QEvent::ToolTip, at, palette.mapToGlobal(at));
        QApplication::sendEvent(&palette, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    struct Row {
        int x;
        const char* name;
        const char* description;
    } rows[] = {
        {2, "VeroMagenta", "Rigid & opaque <magenta>"},
        {25, "Select Material", ""}, // the magenta's description does not linger
        {12, "VeroBlue", ""},
        {30, "Select Material", ""}, // black never names a material
    };
    for (const Row& r : rows) {
        EXPECT_EQ(palette.TipAt(QPoint(CMFCColorTriangle::kImageX + r.x, 11)), r.name) << r.x;
        EXPECT_EQ(palette.DescriptionAt(QPoint(CMFCColorTriangle::kImageX + r.x, 11)),
                  r.description)
            << r.x;
        QTextDocument shown;
        shown.setHtml(tipAt(r.x));
        const QString expected =
            *r.description ? QString(r.name) + "\n" + r.description : QString(r.name);
        EXPECT_EQ(shown.toPlainText(), expected) << r.x;
    }
    // A tip already shown follows the mouse onto another material.
    QTest::mouseMove(&palette, QPoint(CMFCColorTriangle::kImageX + 12, 11));
    ASSERT_FALSE(tipAt(12).isEmpty());
    QTest::mouseMove(&palette, QPoint(CMFCColorTriangle::kImageX + 3, 11));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_TRUE(shown.toPlainText().startsWith("VeroMagenta")) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST(RibbonElementsTest, TrackingTipShowsTextBesideTheItemItIsPlacedAt) {
    QWidget owner;
    CTrackTipWnd tip;
    ASSERT_TRUE(tip.Create(&owner));
    // Without a text of its own the tip's default says so.
    tip.ShowForCommand(65335, false, QString());
    EXPECT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.Text(), "No Text associated");
    tip.SetPosition(QRect(100, 50, 80, 20));
    EXPECT_EQ(tip.Window()->pos(), QPoint(100 + 80 - 30, 50 + 20));
    const QString longText(400, 'w');
    tip.ShowForCommand(65334, false, "A long description " + longText);
    EXPECT_EQ(tip.Command(), 65334);
    EXPECT_LE(tip.Window()->findChild<QLabel*>("text")->maximumWidth(), CTrackTipWnd::kMaxWidth);
    // An item that opens a sub-menu hides it.
    tip.ShowForCommand(0, true, "ignored");
    EXPECT_FALSE(tip.IsShown());
    tip.Destroy();
    EXPECT_EQ(tip.Window(), nullptr);
    EXPECT_FALSE(tip.IsShown());
}

} // namespace ribbon_elements_test
