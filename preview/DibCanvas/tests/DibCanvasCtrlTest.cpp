// The plotter widget and its compositor: composites against a brute-force
// composition written from the rule (each plane's colour ORed where any bit
// of the block a shown pixel covers is set), the control's answers, its
// colours, its pictures and the mouse messages its parent receives.
#include "DibCanvas/DibCanvasCtrl.h"
#include "DibCanvas/PlaneCompositor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dib_canvas_ctrl_test {

namespace {

// The row length SetBitmaps assumes, rounded up to 32 bits: 32 pixels take 4 bytes, 33 take 8.
// Planes built with another length would be read askew.
int RowBytes(int cx) {
    return (cx + 31) / 32 * 4;
}

// The same seed gives the same plane on every machine: the standard fixes the output of mt19937,
// and the plain remainder avoids the library's distributions, whose results may differ. One number
// is drawn per pixel, so about `percent` of a hundred pixels are set; the padding bits stay 0.
std::vector<uint8_t> RandomPlane(int cx, int cy, unsigned seed, int percent) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> plane(std::size_t(RowBytes(cx)) * cy, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (int(gen() % 100) < percent)
                plane[std::size_t(y) * RowBytes(cx) + std::size_t(x / 8)] |=
                    uint8_t(0x80 >> (x % 8));
    return plane;
}

// Most significant bit first: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
bool BitAt(const std::vector<uint8_t>& plane, int cx, int x, int y) {
    return (plane[std::size_t(y) * RowBytes(cx) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// The composite pixel by pixel from the rule, as 0x00RRGGBB; row 0 of the
// result is the top row shown.
std::vector<std::vector<uint32_t>>
BruteComposite(const std::vector<const std::vector<uint8_t>*>& planes,
               const std::vector<uint32_t>& colors, int cx, int cy, double fct, double yxScale,
               bool flip, int& w, int& h) {
    if (fct < 1)
        fct = 1;
    // Sizes are cut, not rounded, and at least 1: a 101 x 67 layer at 2.5 gives 40 x 26 from 40.4
    // and 26.8.
    w = std::max(1, int(std::trunc(cx / fct)));
    h = std::max(1, int(std::trunc(cy * yxScale / fct)));
    // Layer rows per shown row. At fct 3 and yxScale 2 it is 1.5, so shown row 0 covers layer row
    // 0 and shown row 1 covers rows 1 and 2.
    const double stepY = fct / yxScale;
    std::vector<std::vector<uint32_t>> out(std::size_t(h),
                                           std::vector<uint32_t>(std::size_t(w), 0));
    for (int r = 0; r < h; ++r) { // r counts shown rows from the side memory row 0 is shown on
        int y0 = std::min(int(std::trunc(r * stepY)), cy - 1);
        // At least one row, even where the step is below 1, and none past the layer. A 12 x 5
        // layer at fct 40 has one shown pixel, whose row span 0 to 40 is cut to 0 to 5.
        int y1 = std::min(cy, std::max(y0 + 1, int(std::trunc((r + 1) * stepY))));
        // Without flip, memory row 0 lands on the bottom row shown, as in a bottom-up bitmap.
        const int shownRow = flip ? r : h - 1 - r;
        for (int c = 0; c < w; ++c) {
            int x0 = std::min(int(std::trunc(c * fct)), cx - 1);
            int x1 = std::min(cx, std::max(x0 + 1, int(std::trunc((c + 1) * fct))));
            uint32_t bgr = 0;
            for (std::size_t k = 0; k < planes.size(); ++k) {
                if (!planes[k])
                    continue;
                bool any = false;
                // Visits each pixel of the block on its own, where RenderPlanes merges rows and
                // tests whole bytes; the two ways share no shortcut that could hide the same
                // mistake.
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        any = any || BitAt(*planes[k], cx, x, y);
                if (any)
                    bgr |= colors[k];
            }
            // Swaps the outer channels, from 0x00BBGGRR to 0x00RRGGBB: 0x0000FF becomes 0xFF0000,
            // red in both.
            out[std::size_t(shownRow)][std::size_t(c)] =
                ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
        }
    }
    return out;
}

// One case of the comparison: layer size, number of planes handed over, scales and direction. The
// name becomes part of the test's name, so it may hold letters and digits only.
struct CompositeRow {
    std::string name;
    int cx, cy, planes;
    unsigned nullMask; // bit k: plane k is null
    float fct, yxScale;
    bool flip;
};

class Composite : public testing::TestWithParam<CompositeRow> {};

// Feeds the same random planes to the control and to BruteComposite, then compares size, pixels
// and the number of planes drawn.
TEST_P(Composite, TheControlShowsTheBruteForceComposite) {
    const CompositeRow& row = GetParam();
    std::vector<std::vector<uint8_t>> data;
    // Density rises with the plane, from 3 percent for plane 0 to 31 for plane 7, so sparse planes
    // leave black blocks and dense ones overlap often.
    for (int k = 0; k < row.planes; ++k)
        data.push_back(RandomPlane(row.cx, row.cy, unsigned(17 + k), 3 + 4 * k));
    std::vector<const uint8_t*> pointers;
    std::vector<const std::vector<uint8_t>*> oraclePlanes;
    int drawn = 0;
    // A second loop, because the oracle keeps addresses of the elements of `data`, which would go
    // stale if the vector still grew.
    for (int k = 0; k < row.planes; ++k) {
        // The shift binds before the AND, so this picks bit k. The mask 0b100101 makes planes 0, 2
        // and 5 null, leaving three of six drawn.
        const bool null = row.nullMask >> k & 1;
        pointers.push_back(null ? nullptr : data[std::size_t(k)].data());
        // The control draws at most eight planes.
        if (k < 8) {
            // With ten planes the oracle knows only the first eight, so a pixel lit by plane 8 or
            // 9 alone would count as wrong. This also keeps k within the eight colours.
            oraclePlanes.push_back(null ? nullptr : &data[std::size_t(k)]);
            drawn += !null;
        }
    }
    // Distinct bits per plane, so an OR and a sum would differ where planes meet.
    const std::vector<uint32_t> colors{0x0000FF, 0x00FF00, 0xFF0000, 0x808080,
                                       0x010101, 0x404000, 0x002020, 0x7F0000};
    CDibCanvasCtrl ctrl;
    // Must come before SetBitmaps, which composes with the colours set at that time.
    ctrl.SetBitmapColors(colors.data(), short(colors.size()));
    ASSERT_EQ(ctrl.SetBitmaps(pointers.data(), short(row.planes), 0, 0, short(row.cx),
                              short(row.cy), row.fct, row.yxScale, row.flip),
              1);
    int w = 0, h = 0;
    const auto expected =
        BruteComposite(oraclePlanes, colors, row.cx, row.cy, row.fct, row.yxScale, row.flip, w, h);
    const QImage& picture = ctrl.Picture();
    ASSERT_EQ(picture.size(), QSize(w, h));
    // Mismatches are counted and checked once, so a broken composite gives one failure per case,
    // not one per pixel.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += (picture.pixel(x, y) & 0xFFFFFF) != expected[std::size_t(y)][std::size_t(x)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ctrl.DrawnPlanes(), drawn);
}

INSTANTIATE_TEST_SUITE_P(
    DibCanvasCtrl, Composite,
    testing::Values(CompositeRow{"Unscaled", 37, 23, 3, 0, 1, 1, false},
                    CompositeRow{"Flipped", 37, 23, 3, 0, 1, 1, true},
                    CompositeRow{"ShrunkByFour", 101, 67, 8, 0, 4, 1, false},
                    CompositeRow{"ShrunkByAFraction", 101, 67, 5, 0, 2.5f, 1, true},
                    CompositeRow{"TallerRows", 64, 40, 4, 0, 3, 2, false},
                    CompositeRow{"FlatterRows", 64, 40, 4, 0, 1.5f, 0.6f, true},
                    CompositeRow{"NullPlanesLeftOut", 50, 30, 6, 0b100101, 2, 1, false},
                    CompositeRow{"BelowOneCountsAsOne", 33, 9, 2, 0, 0.25f, 1, false},
                    CompositeRow{"ShrunkPastTheLayer", 12, 5, 2, 0, 40, 1, false},
                    CompositeRow{"MoreThanEightPlanes", 40, 8, 10, 0, 1, 1, false}),
    [](const testing::TestParamInfo<CompositeRow>& info) { return info.param.name; });

// Each refusal is tried on a control that already shows a layer, so the test sees both the answer
// and whether the picture survived.
TEST(DibCanvasCtrl, SetBitmapsRefusesNoPlaneAndSizesOfZeroOrLessAndKeepsTheLayer) {
    // Every bit is set, so any pixel drawn from this plane has the first default colour, blue.
    const std::vector<uint8_t> plane(std::size_t(RowBytes(8)) * 4, 0xFF);
    const uint8_t* one[] = {plane.data()};
    // An array whose only entry is null is accepted, unlike a null array.
    const uint8_t* none[] = {nullptr};
    struct Row {
        const char* name;
        const uint8_t* const* planes;
        short count, cx, cy;
        short answer;
    };
    const Row rows[] = {
        {"a plane", one, 1, 8, 4, 1},           {"no array", nullptr, 1, 8, 4, 0},
        {"no count", one, 0, 8, 4, 0},          {"negative count", one, -3, 8, 4, 0},
        {"width 0", one, 1, 0, 4, 0},           {"height -1", one, 1, 8, -1, 0},
        {"only a null plane", none, 1, 8, 4, 1}};
    for (const Row& row : rows) {
        CDibCanvasCtrl ctrl;
        // A new control and a good layer for each row, so no case leans on the one before.
        ASSERT_EQ(ctrl.SetBitmaps(one, 1, 0, 0, 8, 4, 1, 1, false), 1);
        EXPECT_EQ(ctrl.SetBitmaps(row.planes, row.count, 0, 0, row.cx, row.cy, 1, 1, false),
                  row.answer)
            << row.name;
        // A refused layer leaves the blue one shown; a null plane shows black.
        const QRgb expected = row.planes == none ? qRgb(0, 0, 0) : qRgb(0, 0, 255);
        EXPECT_EQ(ctrl.Picture().pixel(0, 0) | 0xFF000000, expected | 0xFF000000) << row.name;
    }
}

TEST(DibCanvasCtrl, ColoursDefaultSetAtMostEightAndOverlapsAreOred) {
    CDibCanvasCtrl ctrl;
    const std::array<uint32_t, 8> defaults{0xFF0000, 0x184987, 0x87C7F9, 0x00FF00, 0, 0, 0, 0};
    EXPECT_EQ(ctrl.Colors(), defaults);
    const uint32_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A count of 0 changes no colour, though the pointer is valid.
    ctrl.SetBitmapColors(ten, 0);
    EXPECT_EQ(ctrl.Colors(), defaults);
    // Ten are offered; the ninth and tenth must be left out, not written past the array.
    ctrl.SetBitmapColors(ten, 10);
    EXPECT_EQ(ctrl.Colors(), (std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Red, green, blue, yellow, white; red and green set in the first pixel.
    const uint32_t five[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFFFF};
    ctrl.SetBitmapColors(five, 5);
    // A 2 x 1 layer needs one row of 4 bytes.
    std::vector<std::vector<uint8_t>> planes(5, std::vector<uint8_t>(4, 0));
    // 0x80 is the leftmost pixel, x = 0.
    planes[0][0] = planes[1][0] = 0x80;
    const uint8_t* pointers[] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                 planes[3].data(), planes[4].data()};
    ASSERT_EQ(ctrl.SetBitmaps(pointers, 5, 0, 0, 2, 1, 1, 1, false), 1);
    // Red 0x0000FF ORed with green 0x00FF00 is 0x00FFFF in the control's order, which the picture
    // holds as yellow, 0xFFFF00.
    EXPECT_EQ(ctrl.Picture().pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(ctrl.Picture().pixel(1, 0) & 0xFFFFFF, 0u);
}

// A bottom-up 24-bit 2 x 2 bitmap's header: red and green on the bottom row,
// blue and white on the top row.
TEST(DibCanvasCtrl, SetImageShowsABitmapAndRefusesOneItCannotRead) {
    // The standard 40-byte info header. Its fields are little-endian and the values here fit one
    // byte, so setting the low byte is enough; the fields left at 0 include the compression,
    // meaning plain pixels.
    std::vector<uint8_t> info(40, 0);
    info[0] = 40;
    info[4] = 2;  // width
    info[8] = 2;  // height, bottom-up
    info[12] = 1; // planes
    info[14] = 24;
    // Pixels are blue, green, red. Two take 6 bytes, and two more pad the row to 8.
    const std::vector<uint8_t> bits{0,   0, 255, 0,   255, 0,   0, 0,  // bottom: red, green
                                    255, 0, 0,   255, 255, 255, 0, 0}; // top: blue, white
    CDibCanvasCtrl ctrl;
    EXPECT_EQ(ctrl.SetImage(info, bits), 0);
    ASSERT_EQ(ctrl.Picture().size(), QSize(2, 2));
    // The first row in memory is the bottom one, so red appears at y = 1.
    EXPECT_EQ(ctrl.Picture().pixel(0, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ctrl.Picture().pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(ctrl.Picture().pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ctrl.Picture().pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);

    // An empty header answers 0, like success, but leaves the picture alone.
    EXPECT_EQ(ctrl.SetImage({}, bits), 0);
    // 5 of the 16 bytes the header calls for.
    const std::vector<uint8_t> cut(bits.begin(), bits.begin() + 5);
    EXPECT_EQ(ctrl.SetImage(info, cut), -1);
    std::vector<uint8_t> huge = info;
    // With byte 7 at 0 the width becomes 0x007F7F7F, or 8355711 pixels.
    huge[4] = huge[5] = huge[6] = 0x7F; // width far beyond the bits
    EXPECT_EQ(ctrl.SetImage(huge, bits), -1);
    // Still the first bitmap: neither the empty header nor the two refusals replaced it.
    EXPECT_EQ(ctrl.Picture().size(), QSize(2, 2));
}

TEST(DibCanvasCtrl, ThePictureIsPaintedStretchedOverTheWidget) {
    CDibCanvasCtrl ctrl;
    // Each of the two layer pixels covers 20 x 20 widget pixels.
    ctrl.resize(40, 20);
    // Left half blue, right half black, in a 2 x 1 layer.
    const std::vector<uint8_t> plane{0x80, 0, 0, 0};
    const uint8_t* pointers[] = {plane.data()};
    ASSERT_EQ(ctrl.SetBitmaps(pointers, 1, 0, 0, 2, 1, 1, 1, false), 1);
    // Renders the widget without its having to be shown on a screen.
    const QImage shown = ctrl.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(40, 20));
    // The samples at 5 and 34 lie well away from the edge at 20, so the way the stretching treats
    // the border does not matter.
    EXPECT_EQ(shown.pixel(5, 10) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shown.pixel(34, 10) & 0xFFFFFF, 0u);
    short mx = 0, my = 0;
    ctrl.GetMaxBmp(&mx, &my);
    // Only the sign is checked, since the size depends on the screen the test runs on.
    EXPECT_GT(mx, 0);
    EXPECT_GT(my, 0);
}

// Stands in for the parent window and notes each mouse event in the order it arrives, with its
// position just as delivered, so the test can tell which frame the control used.
class MouseRecorder : public QWidget {
public:
    struct Seen {
        QEvent::Type type;
        QPoint at;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers keys;
    };
    std::vector<Seen> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { Record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Record(e); }
    void mouseMoveEvent(QMouseEvent* e) override { Record(e); }

private:
    void Record(QMouseEvent* e) {
        seen.push_back({e->type(), e->position().toPoint(), e->buttons(), e->modifiers()});
    }
};

// Covers the three frames: a press comes in the parent's co-ordinates, a release in the screen's,
// a move in the control's own. Presses and releases arrive at once, moves through the queue.
TEST(DibCanvasCtrl, MouseMessagesGoOnToTheParent) {
    MouseRecorder parent;
    parent.resize(200, 100);
    // A parent hears moves without a pressed button when it asks for them.
    parent.setMouseTracking(true);
    // The parent deletes the control as its child, so the test must not.
    auto* ctrl = new CDibCanvasCtrl(&parent);
    // The offset makes the frames differ: (5, 6) in the control is (15, 26) in the parent.
    ctrl->setGeometry(10, 20, 100, 50);
    parent.show();

    QTest::mousePress(ctrl, Qt::RightButton, Qt::ControlModifier, QPoint(5, 6));
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(parent.seen[0].at, QPoint(15, 26)); // the parent's co-ordinates
    // Control was held during the press, yet the forwarded event carries no keys.
    EXPECT_EQ(parent.seen[0].keys, Qt::NoModifier);

    QTest::mouseRelease(ctrl, Qt::RightButton, Qt::ControlModifier, QPoint(7, 8));
    ASSERT_EQ(parent.seen.size(), 2u);
    EXPECT_EQ(parent.seen[1].type, QEvent::MouseButtonRelease);
    EXPECT_EQ(parent.seen[1].at, ctrl->mapToGlobal(QPoint(7, 8))); // screen co-ordinates
    EXPECT_EQ(parent.seen[1].keys, Qt::NoModifier);

    // A left click is the control's own.
    QTest::mouseClick(ctrl, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The control accepts the click. Had it been ignored, Qt would have passed it up to the parent
    // and the count would grow.
    EXPECT_EQ(parent.seen.size(), 2u);

    // A move is posted: it arrives once the loop runs, in the control's co-ordinates.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 12), ctrl->mapToGlobal(QPointF(30, 12)),
                     Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(ctrl, &move);
    // The control has handled the move, but its copy for the parent still waits in the queue.
    EXPECT_EQ(parent.seen.size(), 2u);
    QCoreApplication::processEvents();
    ASSERT_EQ(parent.seen.size(), 3u);
    EXPECT_EQ(parent.seen[2].type, QEvent::MouseMove);
    EXPECT_EQ(parent.seen[2].at, QPoint(30, 12));
    // Unlike presses and releases, a move keeps its keys.
    EXPECT_EQ(parent.seen[2].keys, Qt::ShiftModifier);
}

// A bottom-up 1-bit bitmap file of the plane; its colour table is the
// reverse of the bits (white for 0) so that a reader of the palette would
// see the picture inverted.
void WritePlaneBmp(const std::string& path, const std::vector<uint8_t>& bits, int cx, int cy) {
    // 14 bytes of file header, 40 of info header and two colour entries of 4 bytes: 62, which is
    // also the offset of the bits.
    std::vector<uint8_t> f(62, 0);
    auto le32 = [&f](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, uint32_t(62 + bits.size()));
    le32(10, 62);
    le32(14, 40);
    le32(18, uint32_t(cx));
    // A positive height marks the rows as bottom-up, so memory row 0 is the picture's bottom row.
    le32(22, uint32_t(cy));
    f[26] = 1;
    f[28] = 1;
    f[54] = f[55] = f[56] = 0xFF; // entry 0 white, entry 1 black
    // The rows go in unchanged, as RowBytes pads them to 32 bits just as the format does.
    f.insert(f.end(), bits.begin(), bits.end());
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// Runs the tool through the shell and returns what it prints, error output included. The arguments
// are not quoted, so paths with spaces would be split. `status` is the raw wait status, to be read
// with WEXITSTATUS, or -1 if the pipe did not open.
std::string RunDibPlot(const std::string& args, int& status) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen((std::string(DIB_PLOT) + " " + args + " 2>&1").c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    // Released first, so that the pointer's deleter does not close the pipe a second time.
    status = pipe ? pclose(pipe.release()) : -1;
    return out;
}

TEST(DibPlot, WritesTheCompositeOfItsPlaneFilesAsTheControlShowsIt) {
    // The process number keeps runs at the same time apart; a leftover directory of the same
    // number is cleared first.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dib_plot_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int cx = 45, cy = 31;
    std::vector<std::vector<uint8_t>> data;
    for (int k = 0; k < 3; ++k) {
        data.push_back(RandomPlane(cx, cy, unsigned(5 + k), 10 + 10 * k));
        // Appended piece by piece: g++ 12 warns falsely on a literal plus a number's text.
        std::string name = "p";
        name.append(std::to_string(k)).append(".bmp");
        WritePlaneBmp((dir / name).string(), data.back(), cx, cy);
    }
    const std::vector<uint32_t> colors{0x0000FF, 0xFF0000, 0x00FF00};
    int status = 0;
    // The "-" leaves plane 1 out but keeps its place, so the last file still takes the third
    // colour, green. The oracle gets a null plane there.
    const std::string out = RunDibPlot(
        "--fct 2 --yxscale 1.5 --flip --colors FF,ff0000,00FF00 " + (dir / "out.png").string() +
            " " + (dir / "p0.bmp").string() + " - " + (dir / "p2.bmp").string(),
        status);
    // 45 / 2 gives 22 columns and 31 x 1.5 / 2 = 23.25 gives 23 rows, so the tool should report
    // "plotted 22x23 planes 2".
    int w = 0, h = 0;
    const auto expected =
        BruteComposite({&data[0], nullptr, &data[2]}, colors, cx, cy, 2, 1.5, true, w, h);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "plotted " + std::to_string(w) + "x" + std::to_string(h) + " planes 2\n");
    const QImage png(QString::fromStdString((dir / "out.png").string()));
    ASSERT_EQ(png.size(), QSize(w, h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += (png.pixel(x, y) & 0xFFFFFF) != expected[std::size_t(y)][std::size_t(x)];
    EXPECT_EQ(wrong, 0);

    // Planes of two sizes are refused.
    WritePlaneBmp((dir / "small.bmp").string(), RandomPlane(8, 8, 1, 50), 8, 8);
    const std::string refused =
        RunDibPlot((dir / "out2.png").string() + " " + (dir / "p0.bmp").string() + " " +
                       (dir / "small.bmp").string(),
                   status);
    // Refusal means exit code 2, a single line of output and no picture file written.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out2.png"));
    std::filesystem::remove_all(dir);
}

} // namespace

} // namespace dib_canvas_ctrl_test
