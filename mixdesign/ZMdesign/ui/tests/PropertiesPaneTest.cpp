// The "Properties" pane edited as a user edits it: items made current in
// the grid, values typed into their editors, choices picked from lists,
// colours through "Other..." and "Original"; the unit-size group applied
// only when the selection leaves it, with the crop question; each result
// read back from the saved unit or compared with zmd_tool's same operation.
#include "ZMdesignUi/PropertiesPane.h"
#include "FrameTestSupport.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

namespace properties_pane_test {

using zmd_ui_test::AnswerMessage;
using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;
using PropertiesPane = FrameTest;

// Lets the grid finish what an edit posted (commits, the group's check).
void Settle() {
    for (int k = 0; k < 3; ++k)
        QApplication::processEvents();
}

// Makes the item current in the grid, which opens its editor, and returns it.
template <typename T> T* Edit(zmd::CPropertiesPane* pane, int id) {
    QTreeWidgetItem* item = pane->Item(id);
    EXPECT_NE(item, nullptr) << id;
    if (!item)
        return nullptr;
    pane->Grid()->setCurrentItem(item, 1);
    Settle();
    for (T* editor : pane->Grid()->viewport()->findChildren<T*>())
        if (editor->isVisible())
            return editor;
    ADD_FAILURE() << "no editor for " << id;
    return nullptr;
}

void Choose(zmd::CPropertiesPane* pane, int id, const QString& text) {
    QComboBox* combo = Edit<QComboBox>(pane, id);
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    Settle();
}

// Leaves the grid's editing on an item outside every group of interest.
void Leave(zmd::CPropertiesPane* pane, int id = zmd::kPropZoom) {
    pane->Grid()->setCurrentItem(pane->Item(id), 0);
    Settle();
}

QStringList ChildNames(zmd::CPropertiesPane* pane, const QString& group) {
    QStringList names;
    const auto groups = pane->Grid()->findItems(group, Qt::MatchExactly);
    if (groups.isEmpty())
        return names;
    for (int k = 0; k < groups.first()->childCount(); ++k)
        names << groups.first()->child(k)->text(0);
    return names;
}

// The groups and their items follow the number of model materials; the
// consumption is each slot's share of the cells as counted from the file.
TEST_F(PropertiesPane, ItemsFollowTheModelCount) {
    struct Case {
        int models;
        QStringList colours, materials, consumption;
    };
    const std::vector<Case> cases = {
        {2,
         {"Model 1", "Model 2", "Support", "Air", "Grid"},
         {"Model 1", "Model 2"},
         {"Model1", "Model2", "Support", "Air"}},
        {3,
         {"Model 1", "Model 2", "Model 3", "Support", "Air", "Grid"},
         {"Model 1", "Model 2", "Model 3"},
         {"Model1", "Model2", "Model3", "Support", "Air"}},
    };
    for (const Case& c : cases) {
        const std::string unit = Path("u.zmu");
        Ok({"new", unit, "--models", std::to_string(c.models), "--size", "10", "8", "5"});
        Ok({"draw", unit, "--slice", "2", "--tool", "Solid Rectangle", "1,1", "4,3"});
        Ok({"draw", unit, "--slice", "3", "--tool", "Line", "--material", "2", "0,0", "9,0"});
        zmd::CMainFrame& frame = StartWith(unit);
        zmd::CPropertiesPane* pane = frame.Properties();
        EXPECT_EQ(ChildNames(pane, "Colors"), c.colours);
        EXPECT_EQ(ChildNames(pane, "Materials"), c.materials);
        EXPECT_EQ(ChildNames(pane, "Material Consumption"), c.consumption);
        EXPECT_EQ(ChildNames(pane, "Unit cell dimensions (px)"), (QStringList{"X", "Y", "Z"}));
        EXPECT_EQ(pane->Value(zmd::kPropSizeX), "10");
        std::array<int, 5> counted{};
        for (uint8_t cell : zmd_test::ReadCells(unit))
            ++counted[cell];
        for (int k = 0; k < c.models + 2; ++k)
            EXPECT_EQ(pane->Value(zmd::kPropConsumption + k),
                      QString::asprintf("%.2f", counted[std::size_t(k)] * 100.0 / 400))
                << k;
        // The description area names the current item and says what it is.
        Leave(pane, zmd::kPropColor + c.models);
        EXPECT_TRUE(pane->DescriptionArea()->text().contains("Color used for Support"));
        Leave(pane, zmd::kPropNeighbors);
        EXPECT_TRUE(pane->DescriptionArea()->text().contains(
            "Number of neighbor cells in each dimension to form mosaic view"));
    }
}

// The consumption of a random unit comes from its own shares only: a unit
// without a support share shows none after one that had a share.
TEST_F(PropertiesPane, ARandomUnitShowsOnlyItsOwnShares) {
    const std::string materials =
        std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign/Materials";
    zmd::CMainFrame& frame = StartWith(materials + "/Generic_+_Rigid White/Frost.zmu");
    zmd::CPropertiesPane* pane = frame.Properties();
    // Frost: 50 %, 40 % and a support share of 10 %.
    EXPECT_NE(pane->Value(zmd::kPropConsumption + 2), "0.00");
    ASSERT_TRUE(frame.OpenDocument(materials + "/Generic_+_Generic Soft/Neutral.zmu"))
        << frame.Document().Error();
    QApplication::processEvents();
    const QStringList expected = {"50.00", "50.00", "0.00", "0.00"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pane->Value(zmd::kPropConsumption + k), expected[k]) << k;
    EXPECT_FALSE(frame.Document().IsModified());
}

// The number items' editors keep their ranges.
TEST_F(PropertiesPane, NumberEditorsKeepTheirRanges) {
    const std::string unit = MakeUnit("u.zmu", 6, 5, 4);
    zmd::CMainFrame& frame = StartWith(unit);
    const std::vector<std::tuple<int, int, int>> ranges = {
        {zmd::kPropSizeX, 1, 10000}, {zmd::kPropZoom, 1, 20},
        {zmd::kPropNeighbors, 0, 4}, {zmd::kPropTransparencyFactor, 0, 100},
        {zmd::kPropLayers, 2, 5},    {zmd::kPropPenWidth, 1, 5},
    };
    for (const auto& [id, low, high] : ranges) {
        QSpinBox* spin = Edit<QSpinBox>(frame.Properties(), id);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), low) << id;
        EXPECT_EQ(spin->maximum(), high) << id;
        Leave(frame.Properties(), zmd::kPropDirection);
    }
}

// Numbers typed into an item's editor are taken whole; one past the range
// ends at its nearest end ("40" zooms to 20, never to 4).
TEST_F(PropertiesPane, TypedNumbersAreTakenWholeWithinTheirRange) {
    const std::string unit = MakeUnit("u.zmu", 6, 5, 4);
    zmd::CMainFrame& frame = StartWith(unit);
    zmd::CPropertiesPane* pane = frame.Properties();
    const zmd::UnitSettings& s = frame.Document().Settings();
    struct Case {
        int id;
        const char* typed;
        int expected;
        std::function<int()> field;
    };
    const std::vector<Case> cases = {
        {zmd::kPropZoom, "40", 20, [&] { return s.View.CellSize; }},
        {zmd::kPropZoom, "15", 15, [&] { return s.View.CellSize; }},
        {zmd::kPropZoom, "7", 7, [&] { return s.View.CellSize; }},
        {zmd::kPropZoom, "0", 1, [&] { return s.View.CellSize; }},
        {zmd::kPropZoom, "123456789", 20, [&] { return s.View.CellSize; }},
        {zmd::kPropNeighbors, "12", 4, [&] { return s.View.MosaicDim; }},
        {zmd::kPropTransparencyFactor, "250", 100, [&] { return s.View.TransparencyFactor; }},
        {zmd::kPropTransparencyFactor, "35", 35, [&] { return s.View.TransparencyFactor; }},
        {zmd::kPropLayers, "9", 5, [&] { return s.View.LayersNum; }},
        {zmd::kPropPenWidth, "30", 5, [&] { return s.PenWidth; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.typed);
        QSpinBox* spin = Edit<QSpinBox>(pane, c.id);
        ASSERT_NE(spin, nullptr);
        spin->selectAll();
        QTest::keyClicks(spin, c.typed);
        Leave(pane, zmd::kPropDirection);
        EXPECT_EQ(c.field(), c.expected);
        EXPECT_EQ(pane->Value(c.id), QString::number(c.expected));
        if (c.id == zmd::kPropZoom)
            EXPECT_EQ(frame.View()->Layout().cw, c.expected);
    }
}

// Lists and numbers go into the settings, or run the window's command.
TEST_F(PropertiesPane, EditsReachTheUnitAndTheWindow) {
    const std::string unit = MakeUnit("u.zmu", 6, 5, 4);
    zmd::CMainFrame& frame = StartWith(unit, 2);
    zmd::CPropertiesPane* pane = frame.Properties();
    const zmd::UnitSettings& s = frame.Document().Settings();
    Choose(pane, zmd::kPropDirection, "Front");
    EXPECT_TRUE(frame.Action(zmd::kCmdViewFront)->isChecked());
    EXPECT_EQ(frame.SliceList()->List()->count(), 5);
    // Pixel aspect: thumbnails of the printing proportions, then square cells.
    auto height = [](double aspect) { return int(std::floor(128 / aspect + 0.5)); };
    frame.RunCommand(zmd::kCmdViewTop);
    const double actual = (6 * 25400.0 / s.DpiX) / (5 * 25400.0 / s.DpiY);
    ASSERT_GT(actual, 1);
    EXPECT_EQ(frame.SliceList()->ThumbnailSize(), QSize(128, height(actual)));
    Choose(pane, zmd::kPropPixelAspect, "Square");
    EXPECT_EQ(s.View.KeepAspect, 0);
    EXPECT_EQ(frame.SliceList()->ThumbnailSize(), QSize(128, height(6.0 / 5)));
    Choose(pane, zmd::kPropDrawTool, "Solid Ellipse");
    EXPECT_EQ(s.Tool, zmd::kToolSolidEllipse);
    EXPECT_TRUE(frame.Action(zmd::kCmdToolSolidEllipse)->isChecked());
    // The menu's commands show in the pane.
    frame.RunCommand(zmd::kCmdToolSelect + 2);
    EXPECT_EQ(pane->Value(zmd::kPropDrawTool), "Line");
    frame.RunCommand(zmd::kCmdShowNeighbors);
    EXPECT_EQ(pane->Value(zmd::kPropNeighbors), "2");
    Choose(pane, zmd::kPropDrawMaterial, "Support");
    EXPECT_EQ(s.DrawWith, 2);
    Choose(pane, zmd::kPropBackground, "Model2");
    EXPECT_EQ(s.PrimaryMaterial, 1);
    Choose(pane, zmd::kPropToolUnits, "Microns");
    EXPECT_EQ(s.MeasurementUnits, 1);
    QSpinBox* zoom = Edit<QSpinBox>(pane, zmd::kPropZoom);
    ASSERT_NE(zoom, nullptr);
    zoom->setValue(4);
    Leave(pane, zmd::kPropDirection);
    EXPECT_EQ(s.View.CellSize, 4);
    EXPECT_EQ(frame.View()->Layout().cw, 4);
    // Values changed since the list was built are shown bold.
    EXPECT_TRUE(pane->Item(zmd::kPropZoom)->font(1).bold());
    EXPECT_FALSE(pane->Item(zmd::kPropPenWidth)->font(1).bold());
    pane->Item(zmd::kPropTransparency)->setCheckState(1, Qt::Checked);
    EXPECT_EQ(s.View.TransparencyEnable, 1);
    EXPECT_TRUE(frame.Action(zmd::kCmdTransparent)->isChecked() ||
                frame.IsCommandChecked(zmd::kCmdTransparent));
    // A model material is part of the unit: the unit is modified.
    frame.Document().SetModifiedFlag(false);
    Choose(pane, zmd::kPropModelMaterial + 1, "Pellix Clear");
    EXPECT_EQ(s.ModelMaterial[1], "Pellix Clear");
    EXPECT_TRUE(frame.Document().IsModified());
    EXPECT_TRUE(frame.isWindowModified());
}

// Each colour item sets its own slot's colour in the view and the
// thumbnails; "Original" gives back the colour the list was built with.
TEST_F(PropertiesPane, ColourItemsSetTheirOwnSlot) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "3", "--size", "5", "4", "3"});
    for (int slot = 0; slot < 5; ++slot)
        Ok({"draw", unit, "--slice", "0", "--tool", "Point", "--material", std::to_string(slot),
            std::to_string(slot) + ",0"});
    zmd::CMainFrame& frame = StartWith(unit);
    zmd::CPropertiesPane* pane = frame.Properties();
    const zmd::UnitSettings& s = frame.Document().Settings();
    for (int slot = 0; slot < 5; ++slot) {
        const QRgb before = zmd::ToRgb(s.View.MaterialColors[std::size_t(slot)].colour);
        const QColor chosen = QColor::fromRgb(40 * slot + 10, 200 - 30 * slot, 77);
        OnModal<QColorDialog>([chosen](QColorDialog* d) {
            d->setCurrentColor(chosen);
            d->accept();
        });
        auto* editor = Edit<QWidget>(pane, zmd::kPropColor + slot);
        ASSERT_NE(editor, nullptr);
        QPushButton* other = nullptr;
        for (QPushButton* b : pane->Grid()->viewport()->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == "Other...")
                other = b;
        ASSERT_NE(other, nullptr);
        other->click();
        Settle();
        EXPECT_EQ(zmd::ToRgb(s.View.MaterialColors[std::size_t(slot)].colour), chosen.rgb())
            << slot;
        // The view paints the slot's cell (slot, 0) in it, the thumbnail too.
        EXPECT_EQ(frame.View()->Canvas().CellColor(slot, 0, false), chosen.rgb()) << slot;
        const QImage thumb = frame.SliceList()->Thumbnail(0);
        EXPECT_EQ(thumb.pixel(int((slot + 0.5) * thumb.width() / 5), thumb.height() / 8),
                  chosen.rgb())
            << slot;
        // The other slots keep theirs.
        if (slot + 1 < 5)
            EXPECT_NE(zmd::ToRgb(s.View.MaterialColors[std::size_t(slot + 1)].colour),
                      chosen.rgb());
        Leave(pane);
        Edit<QWidget>(pane, zmd::kPropColor + slot);
        for (QPushButton* b : pane->Grid()->viewport()->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == "Original")
                b->click();
        Settle();
        EXPECT_EQ(zmd::ToRgb(s.View.MaterialColors[std::size_t(slot)].colour), before) << slot;
        Leave(pane);
    }
    // The grid's own colour.
    OnModal<QColorDialog>([](QColorDialog* d) {
        d->setCurrentColor(QColor(1, 2, 3));
        d->accept();
    });
    Edit<QWidget>(pane, zmd::kPropColor + 5);
    for (QPushButton* b : pane->Grid()->viewport()->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == "Other...")
            b->click();
    Settle();
    EXPECT_EQ(s.View.GridColor, 0x030201u);
}

// Typing a new X and moving on to Y applies nothing; leaving the group
// applies X, Y and Z together; an edit ended in place applies at once. The
// result is zmd_tool's resize of the same unit.
TEST_F(PropertiesPane, SizeGroupAppliesOnlyOnLeavingTheGroup) {
    const std::string unit = MakeUnit("u.zmu", 10, 8, 6);
    zmd::CMainFrame& frame = StartWith(unit);
    zmd::CPropertiesPane* pane = frame.Properties();
    const zmd::UnitSettings& s = frame.Document().Settings();
    QSpinBox* x = Edit<QSpinBox>(pane, zmd::kPropSizeX);
    ASSERT_NE(x, nullptr);
    x->setValue(6);
    QSpinBox* y = Edit<QSpinBox>(pane, zmd::kPropSizeY);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(s.SizeX, 10);
    y->setValue(12);
    Edit<QSpinBox>(pane, zmd::kPropSizeZ);
    EXPECT_EQ(std::make_tuple(s.SizeX, s.SizeY, s.SizeZ), std::make_tuple(10, 8, 6));
    Leave(pane);
    EXPECT_EQ(std::make_tuple(s.SizeX, s.SizeY, s.SizeZ), std::make_tuple(6, 12, 6));
    EXPECT_TRUE(frame.isWindowModified());
    EXPECT_EQ(frame.SliceList()->List()->count(), 6);

    // Return in Z's editor ends the edit where it is.
    QSpinBox* z = Edit<QSpinBox>(pane, zmd::kPropSizeZ);
    ASSERT_NE(z, nullptr);
    z->setValue(3);
    QTest::keyClick(z, Qt::Key_Return);
    Settle();
    EXPECT_EQ(s.SizeZ, 3);
    EXPECT_EQ(frame.SliceList()->List()->count(), 3);

    ASSERT_TRUE(frame.SaveDocumentTo(Path("window.zmu")));
    Ok({"resize", unit, "6", "12", "3"});
    EXPECT_EQ(zmd_test::ReadCells(Path("window.zmu")), zmd_test::ReadCells(unit));
}

// Shrinking a unit of several materials asks first; Cancel puts the items
// back; one material alone resizes without a question; the volume limit
// refuses with its message.
TEST_F(PropertiesPane, TheCropQuestionAndTheVolumeLimit) {
    struct Case {
        const char* name;
        bool twoMaterials;
        int x, y, z;
        QMessageBox::StandardButton answer;
        const char* message; // "" when nothing is asked
        bool resized;
    };
    const std::vector<Case> cases = {
        {"Cancelled", true, 5, 8, 6, QMessageBox::Cancel,
         "Some dimensions have decreased.\nPart of the unit will be cropped.", false},
        {"Accepted", true, 5, 8, 6, QMessageBox::Ok,
         "Some dimensions have decreased.\nPart of the unit will be cropped.", true},
        {"OneMaterial", false, 5, 8, 6, QMessageBox::Ok, "", true},
        {"Growing", true, 12, 8, 6, QMessageBox::Ok, "", true},
        {"TooLarge", true, 10000, 10000, 11, QMessageBox::Ok, "volume", false},
    };
    for (const Case& c : cases) {
        const std::string unit = MakeUnit("u.zmu", 10, 8, 6);
        if (c.twoMaterials)
            Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "6,2", "9,7"});
        zmd::CMainFrame& frame = StartWith(unit);
        zmd::CPropertiesPane* pane = frame.Properties();
        const int sizes[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k) {
            QSpinBox* spin = Edit<QSpinBox>(pane, zmd::kPropSizeX + k);
            ASSERT_NE(spin, nullptr);
            spin->setValue(sizes[k]);
        }
        QString text = "";
        if (*c.message)
            AnswerMessage(c.answer, &text);
        Leave(pane);
        const zmd::UnitSettings& s = frame.Document().Settings();
        if (*c.message)
            EXPECT_TRUE(text.contains(c.message, Qt::CaseInsensitive))
                << c.name << ": " << text.toStdString();
        if (!c.resized) {
            EXPECT_EQ(std::make_tuple(s.SizeX, s.SizeY, s.SizeZ), std::make_tuple(10, 8, 6))
                << c.name;
            EXPECT_EQ(pane->Value(zmd::kPropSizeX), "10") << c.name;
            EXPECT_FALSE(pane->Item(zmd::kPropSizeX)->font(1).bold()) << c.name;
            EXPECT_FALSE(frame.Document().IsModified()) << c.name;
            continue;
        }
        ASSERT_TRUE(frame.SaveDocumentTo(Path("window.zmu")));
        Ok({"resize", unit, std::to_string(c.x), std::to_string(c.y), std::to_string(c.z)});
        EXPECT_EQ(zmd_test::ReadCells(Path("window.zmu")), zmd_test::ReadCells(unit)) << c.name;
    }
}

} // namespace properties_pane_test
