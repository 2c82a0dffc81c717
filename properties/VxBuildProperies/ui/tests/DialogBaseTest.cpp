/*
 * Checks the dialog base classes by building real widgets and reading back palettes, pixels and
 * titles. The colour tests write a station ini file, show a dialog and look at what its children
 * took from it. The image tests first check the alpha conversion on raw bytes, then hand images to
 * the button and paint it onto a green picture, so that unpainted spots show as green. The last
 * tests cover a page's brush and who owns the pages of a sheet.
 */
#include "StationDir.h"
#include "VxBuildProperiesUi/AlphaBitmap.h"
#include "VxBuildProperiesUi/ColorPrPage.h"
#include "VxBuildProperiesUi/ColorRef.h"
#include "VxBuildProperiesUi/PropPropSheet.h"
#include "VxBuildProperiesUi/TransperentBmp.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace dialog_base_test {

namespace {

struct ColorRow {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores only.
    const char* name;
    const char* ini;
    // The colour as 0x00BBGGRR, with red in the lowest byte; nullopt means that the ini file sets
    // no colour.
    std::optional<uint32_t> expected;
};

class DialogColorTest : public ::testing::TestWithParam<ColorRow> {};

// The ini file has to be written before the read, because ReadDialogColor works from the path
// alone and no dialog is built here.
TEST_P(DialogColorTest, StationSettingGivesTheDialogColour) {
    StationDir dir;
    dir.WriteStationIni(GetParam().ini);
    EXPECT_EQ(CVarnDialog::ReadDialogColor(CVarnDialog::StationIniPath()), GetParam().expected);
}

// Without DialogBck the first triple of BackgroundColor counts and the second is ignored: 10,20,30
// is 0x0A, 0x14, 0x1E, which gives 0x001E140A. DialogBck is one decimal number and goes before the
// pair, so 16777215 gives 0x00FFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Rows, DialogColorTest,
    ::testing::Values(ColorRow{"PairWithoutDialogBck",
                               "[Config]\r\nBackgroundColor=10,20,30;40,50,60\r\n", 0x001E140Au},
                      ColorRow{
                          "DialogBckWins",
                          "[Config]\r\nBackgroundColor=10,20,30;40,50,60\r\nDialogBck=16777215\r\n",
                          0x00FFFFFFu},
                      ColorRow{"DialogBckAlone", "[Config]\r\nDialogBck=255\r\n", 0x000000FFu},
                      ColorRow{"NeitherSet", "[Config]\r\nOther=1\r\n", std::nullopt},
                      ColorRow{"NoFile", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour reaches the children when the dialog is first shown, so they have to exist by then.
TEST(VarnDialogTest, EditsAndLabelsTakeTheDialogColourOtherControlsKeepTheirs) {
    StationDir dir;
    dir.WriteStationIni("[Config]\r\nDialogBck=3355443\r\n"); // 0x333333
    CVarnDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    auto* label = new QLabel("text", &dialog);
    auto* button = new QPushButton("OK", &dialog);
    auto* combo = new QComboBox(&dialog);
    // Only an editable combo box has an inner line edit. That edit is also a descendant of the
    // dialog, yet it must not be coloured like the free-standing one.
    combo->setEditable(true);
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(label),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(combo)})
        layout->addWidget(w);
    // Taken before show(), as these are the values that the colouring must leave unchanged.
    const QColor buttonBefore = button->palette().color(QPalette::Button);
    const QColor comboBaseBefore = combo->lineEdit()->palette().color(QPalette::Base);
    dialog.show();
    ASSERT_TRUE(dialog.IsInitialised());
    const QColor c = FromColorRef(0x333333);
    EXPECT_EQ(dialog.palette().color(QPalette::Window), c);
    EXPECT_EQ(edit->palette().color(QPalette::Base), c);
    EXPECT_EQ(label->palette().color(QPalette::Window), c);
    EXPECT_EQ(button->palette().color(QPalette::Button), buttonBefore);
    EXPECT_EQ(combo->lineEdit()->palette().color(QPalette::Base), comboBaseBefore);
}

// The first show() fixes the colour. Rewriting the ini file and showing the same dialog again
// keeps 255 (0xFF), while a dialog created afterwards picks up 65280 (0xFF00).
TEST(VarnDialogTest, ColourIsReadOnceWhenTheDialogIsInitialised) {
    StationDir dir;
    dir.WriteStationIni("[Config]\r\nDialogBck=255\r\n");
    CVarnDialog dialog;
    EXPECT_FALSE(dialog.BackgroundColor());
    dialog.show();
    dir.WriteStationIni("[Config]\r\nDialogBck=65280\r\n");
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.BackgroundColor(), 0xFFu);
    CVarnDialog next;
    next.show();
    EXPECT_EQ(next.BackgroundColor(), 0xFF00u);
}

// Each colour byte is scaled by its pixel's alpha, in place: with alpha 128, blue 200 becomes 100,
// green 100 becomes 50 and red 50 becomes 25. Alpha itself stays 128. The second pixel has alpha
// 0, so its white turns to 0.
TEST(AlphaBitmapTest, PremultipliesA32BitImageWithAlpha) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(50, 100, 200, 128));
    image.setPixel(1, 0, qRgba(255, 255, 255, 0));
    ASSERT_TRUE(ConvertBitmapusingAlpha(image));
    const uchar* p = image.constScanLine(0);
    // Stored blue, green, red, alpha.
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 50);
    EXPECT_EQ(p[2], 25);
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[7], 0);
}

// A 32-bit image whose alpha is 0 everywhere counts as having no alpha. It is refused with false
// and keeps its colours, where premultiplying would have turned it black.
TEST(AlphaBitmapTest, LeavesImagesWithoutAlphaOrOf24BitsAlone) {
    QImage zero(2, 2, QImage::Format_ARGB32);
    zero.fill(qRgba(10, 20, 30, 0));
    // A deep copy, so a change made in place to the image could not show up in the reference too.
    const QImage zeroBefore = zero.copy();
    EXPECT_FALSE(ConvertBitmapusingAlpha(zero));
    EXPECT_EQ(zero, zeroBefore);
    QImage rgb(2, 2, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    EXPECT_FALSE(ConvertBitmapusingAlpha(rgb));
}

// SetBitmap converts the caller's own image and does not remember having done so. Blue goes from
// 200 to 100 on the first call and from 100 to 50 on the second.
TEST(AlphaBitmapTest, GivingAnImageTwicePremultipliesItTwice) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 200, 128));
    CTransperentBmp button;
    button.SetBitmap(&image);
    EXPECT_EQ(image.constScanLine(0)[0], 100);
    button.SetBitmap(&image);
    EXPECT_EQ(image.constScanLine(0)[0], 50);
}

// Draws the button over a green dialog and returns what shows.
QImage Render(CTransperentBmp& button) {
    QImage out(button.size(), QImage::Format_RGB32);
    out.fill(Qt::green);
    QPainter painter(&out);
    // DrawChildren without DrawWindowBackground keeps the widget's background from being filled
    // in, so green stays wherever the button paints nothing.
    button.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// Both formats must take the white-is-a-hole path: RGB888 has no alpha channel, and the ARGB32
// image has alpha 0 in both pixels. The default button also takes the image's size, here 2 by 1.
TEST(TransperentBmpTest, WhitePixelsOfAnImageWithoutAlphaAreHoles) {
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_ARGB32}) {
        QImage image(2, 1, format);
        image.setPixelColor(0, 0, QColor(255, 255, 255, format == QImage::Format_ARGB32 ? 0 : 255));
        image.setPixelColor(1, 0, QColor(255, 0, 0, format == QImage::Format_ARGB32 ? 0 : 255));
        CTransperentBmp button;
        EXPECT_EQ(button.SetBitmap(&image), nullptr);
        EXPECT_FALSE(button.HasAlpha());
        EXPECT_EQ(button.size(), QSize(2, 1));
        const QImage shown = Render(button);
        EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::green)) << format;
        EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(Qt::red)) << format;
    }
}

TEST(TransperentBmpTest, AlphaImageIsBlendedOverTheDialog) {
    QImage image(1, 1, QImage::Format_ARGB32);
    // Alpha 255 leaves the red unchanged by premultiplying, and blending it over green gives pure
    // red.
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    CTransperentBmp button(false);
    button.resize(4, 4);
    button.SetBitmap(&image);
    EXPECT_TRUE(button.HasAlpha());
    EXPECT_EQ(button.size(), QSize(4, 4)); // no auto-size: the image is stretched
    const QImage shown = Render(button);
    // The corner farthest from the origin is red only if the single pixel was stretched over all 4
    // by 4.
    EXPECT_EQ(QColor(shown.pixel(3, 3)), QColor(Qt::red));
}

// SetBitmap returns the image that was set before. A null argument returns null and keeps the
// current image, which is why the later call still gets the first image back.
TEST(TransperentBmpTest, NullImageChangesNothingAndReturnsNone) {
    QImage image(3, 3, QImage::Format_RGB888);
    image.fill(Qt::blue);
    CTransperentBmp button;
    button.SetBitmap(&image);
    EXPECT_EQ(button.SetBitmap(nullptr), nullptr);
    EXPECT_EQ(button.Bitmap(), &image);
    QImage other(1, 1, QImage::Format_RGB888);
    EXPECT_EQ(button.SetBitmap(&other), &image);
}

// A page starts without a brush; setting a colour creates one, and kNoColor takes it away again.
TEST(ColorPrPageTest, NoColourRemovesTheBrushAndRepaints) {
    CColorPrPage page("Tray");
    EXPECT_FALSE(page.Brush());
    page.SetBackgroundColor(0x00112233, false);
    ASSERT_TRUE(page.Brush());
    EXPECT_EQ(*page.Brush(), FromColorRef(0x00112233));
    page.SetBackgroundColor(CColorPrPage::kNoColor, true);
    EXPECT_FALSE(page.Brush());
    EXPECT_EQ(page.BackgroundColor(), CColorPrPage::kNoColor);
}

TEST(PropPropSheetTest, PagesAreTheCallersAndTitledAsGiven) {
    auto* tray = new CColorPrPage("Tray Properties");
    auto* model = new CColorPrPage("ignored");
    {
        // The inner scope destroys the sheet while both pages still exist. The sheet must let go
        // of them before that, since a Qt parent deletes its children.
        CPropPropSheet sheet("Job Information");
        sheet.AddPage(tray);
        // A title given here goes before the page's own caption; without one, as for the first
        // page, the caption is used.
        sheet.AddPage(model, "Model 0");
        ASSERT_EQ(sheet.PageCount(), 2);
        EXPECT_EQ(sheet.PageTitle(0), "Tray Properties");
        EXPECT_EQ(sheet.PageTitle(1), "Model 0");
        EXPECT_EQ(sheet.windowTitle(), "Job Information");
        EXPECT_TRUE(sheet.findChildren<QPushButton*>().isEmpty());
    }
    // Still alive: the caller deletes the pages after the sheet.
    EXPECT_EQ(tray->Caption(), "Tray Properties");
    // These deletes are valid only because the sheet did not delete the pages; otherwise each
    // would be freed twice.
    delete tray;
    delete model;
}

} // namespace

} // namespace dialog_base_test
