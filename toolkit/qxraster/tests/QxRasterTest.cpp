#include "qxraster/QxRaster.h"
#include "qxraster/QxCamera.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxPictureProvider.h"
#include "qxscene/QxScene.h"

#include "QxTestSupport.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace qx_raster_test {

using platform::image::RgbImage;
using Rgb = std::array<int, 3>;

Rgb PixelAt(const RgbImage& image, int x, int y) {
    const uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

int CountNotWhite(const RgbImage& image) {
    int n = 0;
    for (std::size_t p = 0; p < image.rgb.size(); p += 3)
        n += !(image.rgb[p] == 255 && image.rgb[p + 1] == 255 && image.rgb[p + 2] == 255);
    return n;
}

// Pixel centres (k + 0.5) within [low, high].
int CentresWithin(double low, double high, int size) {
    int n = 0;
    for (int k = 0; k < size; ++k)
        n += (k + 0.5 >= low && k + 0.5 <= high);
    return n;
}

// The colour the renderer's light gives a face with this unit normal,
// worked out here from the lighting rule: 0.3 + 0.7 |n . unit(0.3, -0.5, 1)|.
Rgb Lit(uint32_t color, double nx, double ny, double nz) {
    const double len = std::sqrt(0.3 * 0.3 + 0.5 * 0.5 + 1.0);
    const double light = 0.3 + 0.7 * std::fabs((0.3 * nx - 0.5 * ny + nz) / len);
    return {int((color & 0xFF) * light), int(((color >> 8) & 0xFF) * light),
            int(((color >> 16) & 0xFF) * light)};
}

struct ViewRow {
    const char* name;
    double right[3], up[3], forward[3];
};

// Each view's screen axes, as users see the tray from there.
const ViewRow kViews[] = {
    {"top", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {"bottom", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {"front", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {"back", {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {"left", {0, -1, 0}, {0, 0, 1}, {1, 0, 0}}, {"right", {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
};

TEST(QxRasterCamera, ViewsLookAlongTheirAxes) {
    for (const ViewRow& row : kViews) {
        SCOPED_TRACE(row.name);
        QxCamera::View view;
        ASSERT_TRUE(QxCamera::ParseView(row.name, view));
        const QxCamera camera(view);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(camera.Right()[k], row.right[k], 1e-12);
            EXPECT_NEAR(camera.Up()[k], row.up[k], 1e-12);
            EXPECT_NEAR(camera.Forward()[k], row.forward[k], 1e-12);
        }
        const QxCamera::Projected p = camera.Project(2, 3, 5);
        EXPECT_NEAR(p.sx, 2 * row.right[0] + 3 * row.right[1] + 5 * row.right[2], 1e-12);
        EXPECT_NEAR(p.depth, 2 * row.forward[0] + 3 * row.forward[1] + 5 * row.forward[2], 1e-12);
    }
    QxCamera::View view;
    EXPECT_FALSE(QxCamera::ParseView("diagonal", view));
}

TEST(QxRasterCamera, IsoSeesTheTrayFromFrontRightAbove) {
    const QxCamera iso(QxCamera::kIso);
    const double s3 = 1 / std::sqrt(3.0);
    EXPECT_NEAR(iso.Forward()[0], -s3, 1e-12);
    EXPECT_NEAR(iso.Forward()[1], s3, 1e-12);
    EXPECT_NEAR(iso.Forward()[2], -s3, 1e-12);
    EXPECT_NEAR(iso.Right()[2], 0, 1e-12); // level horizon
    EXPECT_GT(iso.Up()[2], 0);             // z shows upwards
    // The front-right-top corner of a box is the nearest.
    EXPECT_LT(iso.Project(1, -1, 1).depth, iso.Project(-1, 1, -1).depth);
}

struct BoxRow {
    const char* view;
    int width, height;
    double extentX, extentY; // the box's extent along screen right and up
    Rgb face;                // the colour of the face turned to the eye
};

// A 20 x 10 x 5 box alone: it fills 90 % of the tighter direction, centred,
// and covers exactly the pixel centres of its projected rectangle.
TEST(QxRasterBox, CoversItsProjectedRectangle) {
    const qxtest::Soup box = qxtest::BoxSoup(0, 0, 0, 20, 10, 5);
    const float fit[6] = {0, 20, 0, 10, 0, 5};
    const uint32_t color = QxRaster::kDefaultColor;
    const BoxRow rows[] = {
        {"top", 300, 100, 20, 10, Lit(color, 0, 0, 1)},
        {"bottom", 300, 100, 20, 10, Lit(color, 0, 0, -1)},
        {"front", 300, 100, 20, 5, Lit(color, 0, -1, 0)},
        {"back", 300, 100, 20, 5, Lit(color, 0, 1, 0)},
        {"left", 120, 90, 10, 5, Lit(color, -1, 0, 0)},
        {"right", 90, 120, 10, 5, Lit(color, 1, 0, 0)},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.view);
        QxCamera::View view;
        ASSERT_TRUE(QxCamera::ParseView(row.view, view));
        QxRaster raster(row.width, row.height);
        raster.SetCamera(QxCamera(view));
        raster.AddFitBox(fit);
        raster.AddTriangles(box, color);
        const RgbImage image = raster.Render();
        ASSERT_EQ(image.width, row.width);
        ASSERT_EQ(image.height, row.height);
        const double scale = 0.9 * std::min(row.width / row.extentX, row.height / row.extentY);
        const double w = scale * row.extentX, h = scale * row.extentY;
        const int expected =
            CentresWithin(row.width / 2.0 - w / 2, row.width / 2.0 + w / 2, row.width) *
            CentresWithin(row.height / 2.0 - h / 2, row.height / 2.0 + h / 2, row.height);
        EXPECT_EQ(CountNotWhite(image), expected);
        EXPECT_EQ(PixelAt(image, row.width / 2, row.height / 2), row.face);
        EXPECT_EQ(PixelAt(image, 0, 0), (Rgb{255, 255, 255}));
    }
}

// Many overlapping triangles at random: a picture drawn on one thread and on
// several is the same, byte for byte, also with clip planes and a fill.
TEST(QxRasterBands, SamePictureForAnyThreadCount) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    std::vector<float> soup(9 * 3000);
    for (float& f : soup)
        f = coordinate(random);
    const float fit[6] = {-50, 50, -50, 50, -50, 50};
    const double up[3] = {0, 0, 1};
    std::vector<double> square = {-20, -20, 10, 20,  -20, 10, 20,  -20, 10, 20,  20,  10,
                                  20,  20,  10, -20, 20,  10, -20, 20,  10, -20, -20, 10};
    for (bool perspective : {false, true}) {
        std::vector<RgbImage> pictures;
        for (int threads : {1, 2, 3, 8}) {
            QxRaster raster(257, 163);
            raster.SetCamera(QxCamera(QxCamera::kIso, perspective));
            raster.SetThreadCount(threads);
            raster.AddFitBox(fit);
            raster.AddClipPlane(QxPlane(0.2f, 0, -1, 30));
            raster.AddTriangles({soup.data(), soup.size() / 2}, 0x00336699);
            raster.AddContourFill(square, up, 0x00999933);
            raster.AddTriangles({soup.data() + soup.size() / 2, soup.size() / 2}, 0x00FF0000, true);
            pictures.push_back(raster.Render());
        }
        EXPECT_GT(CountNotWhite(pictures[0]), 257 * 163 / 5);
        for (std::size_t i = 1; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i].rgb == pictures[0].rgb) << "threads picture " << i;
    }
}

// A grid of square cells of side `step` mm in the plane z, from cell (i0,
// j0) to (i1, j1) exclusive, each cell two triangles split along its
// diagonal from (i, j) to (i + 1, j + 1): the one below the diagonal into
// `below`, the one above into `above`.
void GridTriangles(double step, int i0, int j0, int i1, int j1, float z, std::vector<float>& below,
                   std::vector<float>& above) {
    auto corner = [&](std::vector<float>& out, int i, int j) {
        out.insert(out.end(), {float(i * step), float(j * step), z});
    };
    for (int i = i0; i < i1; ++i)
        for (int j = j0; j < j1; ++j) {
            corner(below, i, j), corner(below, i + 1, j), corner(below, i + 1, j + 1);
            corner(above, i, j), corner(above, i + 1, j + 1), corner(above, i, j + 1);
        }
}

// Forty thousand triangles of a fraction of a pixel each (many chunks of the
// projection, most triangles holding no pixel centre) under a coarse grid
// nearer the eye whose triangles cross several bands of rows, seen from the
// top at 1 pixel a millimetre: every pixel shows what the geometry puts at
// its centre, worked out here cell by cell (no pixel centre lies within
// 0.025 mm of an edge), on any number of threads.
TEST(QxRasterBands, FineGridShowsTheTriangleAtEachPixelCentre) {
    constexpr double kFine = 0.7, kCoarse = 6.3; // coarse edges lie on fine ones
    constexpr uint32_t kBelow = 0x00204080, kAbove = 0x00C0A060, kNear = 0x0030D030;
    std::vector<float> below, above, nearBelow, nearAbove;
    GridTriangles(kFine, 0, 0, 200, 100, 0, below, above);         // 140 x 70 mm
    GridTriangles(kCoarse, 10, 2, 16, 8, 2, nearBelow, nearAbove); // 63..100.8 x 12.6..50.4
    ASSERT_EQ(below.size() / 9, 20000u);
    nearBelow.insert(nearBelow.end(), nearAbove.begin(), nearAbove.end());
    // Pixel (px, py)'s centre is the tray point (px + 0.25, 80.375 - py).
    constexpr int kWidth = 160, kHeight = 90;
    const Rgb background = {255, 255, 255};
    for (int threads : {1, 3, 0}) {
        SCOPED_TRACE(threads);
        QxRaster raster(kWidth, kHeight);
        raster.SetCamera(QxCamera(QxCamera::kTop));
        raster.SetPlacement(1, 0.25, 80.875);
        raster.SetThreadCount(threads);
        raster.AddTriangles(below, kBelow);
        raster.AddTriangles(nearBelow, kNear);
        raster.AddTriangles(above, kAbove);
        const RgbImage image = raster.Render();
        int wrong = 0;
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const double x = px + 0.25, y = 80.375 - py;
                auto inside = [&](double step, int i0, int j0, int i1, int j1) {
                    return x > i0 * step && x < i1 * step && y > j0 * step && y < j1 * step;
                };
                // Below the diagonal of its cell: x - i step > y - j step.
                auto isBelow = [&](double step) {
                    return x - std::floor(x / step) * step > y - std::floor(y / step) * step;
                };
                Rgb expected = background;
                if (inside(kCoarse, 10, 2, 16, 8))
                    expected = Lit(kNear, 0, 0, 1);
                else if (inside(kFine, 0, 0, 200, 100))
                    expected = Lit(isBelow(kFine) ? kBelow : kAbove, 0, 0, 1);
                if (PixelAt(image, px, py) != expected && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << px << ", " << py;
            }
        EXPECT_EQ(wrong, 0);
    }
}

struct ClipRow {
    const char* name;
    QxPlane plane;
    double keptLow, keptHigh; // the kept part of the cube's x extent
};

// A 10 mm cube seen from the front: a plane across x leaves exactly the
// columns of its kept half; the framing still shows the whole cube.
TEST(QxRasterClip, PlaneRemovesExactlyTheCutPart) {
    const qxtest::Soup cube = qxtest::BoxSoup(0, 0, 0, 10, 10, 10);
    const float fit[6] = {0, 10, 0, 10, 0, 10};
    const ClipRow rows[] = {
        {"keep x <= 5", QxPlane(-1, 0, 0, 5), 0, 5},
        {"keep x >= 5", QxPlane(1, 0, 0, -5), 5, 10},
        {"keep x >= 2.5", QxPlane(2, 0, 0, -5), 2.5, 10},
        {"keep everything", QxPlane(0, 0, 1, 100), 0, 10},
        {"keep nothing", QxPlane(0, 0, 1, -100), 0, -1},
    };
    const int size = 100;
    const double scale = 0.9 * size / 10, left = size / 2.0 - scale * 5;
    for (const ClipRow& row : rows) {
        SCOPED_TRACE(row.name);
        QxRaster raster(size, size);
        raster.SetCamera(QxCamera(QxCamera::kFront));
        raster.AddFitBox(fit);
        raster.AddClipPlane(row.plane);
        raster.AddTriangles(cube, QxRaster::kDefaultColor);
        const RgbImage image = raster.Render();
        const int columns =
            row.keptHigh < row.keptLow
                ? 0
                : CentresWithin(left + scale * row.keptLow, left + scale * row.keptHigh, size);
        EXPECT_EQ(CountNotWhite(image), columns * CentresWithin(5, 95, size));
    }
}

// A square contour with a square hole, from the top: the ring's pixels.
TEST(QxRasterFill, FillsBetweenContoursEvenOdd) {
    auto square = [](std::vector<double>& edges, double lo, double hi, double z) {
        const double c[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        for (int k = 0; k < 4; ++k) {
            const double* a = c[k];
            const double* b = c[(k + 1) % 4];
            edges.insert(edges.end(), {a[0], a[1], z, b[0], b[1], z});
        }
    };
    std::vector<double> edges;
    square(edges, 0, 10, 3);
    square(edges, 3, 7, 3);
    const float fit[6] = {0, 10, 0, 10, 3, 3};
    const double up[3] = {0, 0, 1};
    QxRaster raster(100, 100);
    raster.SetCamera(QxCamera(QxCamera::kTop));
    raster.AddFitBox(fit);
    raster.AddContourFill(edges, up, 0x00808080);
    const RgbImage image = raster.Render();
    // Scale 9, the square from 5 to 95 and the hole from 32 to 68 (open at
    // its far edges: a fill covers centres in [left, right) rows in [top, bottom)).
    const int outer = 90 * 90, hole = 36 * 36;
    EXPECT_EQ(CountNotWhite(image), outer - hole);
    EXPECT_EQ(PixelAt(image, 50, 50), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(image, 10, 50), Lit(0x00808080, 0, 0, 1));
}

// In perspective the nearer of two equal cubes looks larger; in parallel
// projection they are the same.
TEST(QxRasterPerspective, NearerLooksLarger) {
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective ? "perspective" : "parallel");
        QxRaster raster(200, 100);
        raster.SetCamera(QxCamera(QxCamera::kFront, perspective));
        const qxtest::Soup nearCube = qxtest::BoxSoup(0, 0, 0, 10, 10, 10);
        const qxtest::Soup farCube = qxtest::BoxSoup(20, 30, 0, 30, 40, 10);
        const float fit[6] = {0, 30, 0, 40, 0, 10};
        raster.AddFitBox(fit);
        raster.AddTriangles(nearCube, 0x000000FF);
        raster.AddTriangles(farCube, 0x00FF0000);
        const RgbImage image = raster.Render();
        int red = 0, blue = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Rgb p = PixelAt(image, x, y);
                red += p[0] > 0 && p[2] == 0;
                blue += p[2] > 0 && p[0] == 0;
            }
        EXPECT_GT(red, 0);
        EXPECT_GT(blue, 0);
        if (perspective)
            EXPECT_GT(red, blue * 5 / 4);
        else
            EXPECT_EQ(red, blue);
    }
}

// In perspective from the top the cube's top face is its outline and fills
// 90 % of the picture.
TEST(QxRasterPerspective, TopFaceFramesTheCube) {
    QxRaster raster(100, 100);
    raster.SetCamera(QxCamera(QxCamera::kTop, true));
    const float fit[6] = {0, 10, 0, 10, 0, 10};
    raster.AddFitBox(fit);
    raster.AddOwnedTriangles(qxtest::BoxSoup(0, 0, 0, 10, 10, 10), QxRaster::kDefaultColor);
    const RgbImage image = raster.Render();
    EXPECT_EQ(CountNotWhite(image), 90 * 90);
    EXPECT_EQ(PixelAt(image, 50, 50), Lit(QxRaster::kDefaultColor, 0, 0, 1));
}

// Corners that are not finite or far beyond the picture draw nothing and
// never write outside it; a raster without anything is its background.
TEST(QxRasterHostile, BadCornersDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> soup = {0, 0, 0, 1e30f, 0, 0, 0,   1e30f, 0, nan, 0,    0,
                                     1, 0, 0, 0,     1, 0, inf, 0,     0, 1,   -inf, 0,
                                     0, 1, 0, 0,     0, 0, 0,   0,     0, 0,   0,    0};
    const float fit[6] = {0, 1, 0, 1, 0, 1};
    QxRaster raster(64, 32);
    raster.SetCamera(QxCamera(QxCamera::kTop));
    raster.SetBackground(0x00102030);
    raster.AddFitBox(fit);
    raster.AddTriangles(soup, QxRaster::kDefaultColor);
    const RgbImage image = raster.Render();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            if (PixelAt(image, x, y) != (Rgb{0x30, 0x20, 0x10})) {
                // The huge triangle covers the picture's lower left: fine, but
                // only in the default colour.
                EXPECT_EQ(PixelAt(image, x, y), Lit(QxRaster::kDefaultColor, 0, 0, 1));
            }
    QxRaster empty(8, 4);
    EXPECT_EQ(CountNotWhite(empty.Render()), 0);
}

// Two fine grids over one 100 x 100 mm square seen from the top, the near
// one (z = 1) red, the far one (z = 0) blue, a clip plane cutting the near
// one where x > 50: the left half shows red, the right half blue. Far more
// triangles draw than a picture keeps projected, so the bands project most
// of them again (and read the clip plane's points through them); corners
// given as a soup and as indices draw the same picture on any number of
// threads.
struct GridRow {
    const char* name;
    bool indexed;
    int threads;
};

TEST(QxRasterIndexed, ManyDrawnTrianglesShowTheNearerKeptLayer) {
    const int n = 200; // quads a side: 80 000 triangles a layer
    std::vector<float> vertices, soup;
    std::vector<int32_t> indices;
    for (float z : {1.f, 0.f})
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                vertices.insert(vertices.end(), {100.f * i / n, 100.f * j / n, z});
    const int layer = (n + 1) * (n + 1);
    auto at = [&](int l, int i, int j) { return int32_t(l * layer + i * (n + 1) + j); };
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                indices.insert(indices.end(), {at(l, i, j), at(l, i + 1, j), at(l, i + 1, j + 1),
                                               at(l, i, j), at(l, i + 1, j + 1), at(l, i, j + 1)});
    for (int32_t v : indices)
        soup.insert(soup.end(), vertices.begin() + 3 * v, vertices.begin() + 3 * v + 3);
    const std::size_t half = indices.size() / 2; // the near layer's
    const uint32_t red = 0x000000FF, blue = 0x00FF0000;
    const float fit[6] = {0, 100, 0, 100, 0, 1};
    const int size = 400;
    // 90 % of the picture: the square spans pixels 20 .. 380, x = 50 at 200.
    const int redPixels = CentresWithin(20, 200, size) * CentresWithin(20, 380, size);
    const int bluePixels = CentresWithin(200, 380, size) * CentresWithin(20, 380, size);
    const GridRow rows[] = {
        {"soup, one thread", false, 1},
        {"soup, three threads", false, 3},
        {"indices, one thread", true, 1},
        {"indices, every core", true, 0},
    };
    std::vector<RgbImage> pictures;
    for (const GridRow& row : rows) {
        SCOPED_TRACE(row.name);
        QxRaster raster(size, size);
        raster.SetThreadCount(row.threads);
        raster.SetCamera(QxCamera(QxCamera::kTop));
        raster.AddFitBox(fit);
        // Kept where -x - 100 z + 150 >= 0: the near layer where x <= 50,
        // the far one everywhere.
        raster.AddClipPlane(QxPlane(-1, 0, -100, 150));
        if (row.indexed) {
            const std::span<const int32_t> all(indices);
            raster.AddIndexedTriangles(vertices, all.first(half), red);
            raster.AddIndexedTriangles(vertices, all.subspan(half), blue);
        } else {
            const std::span<const float> all(soup);
            raster.AddTriangles(all.first(3 * half), red);
            raster.AddTriangles(all.subspan(3 * half), blue);
        }
        pictures.push_back(raster.Render());
        const RgbImage& image = pictures.back();
        int reds = 0, blues = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgb p = PixelAt(image, x, y);
                reds += p == Lit(red, 0, 0, 1);
                blues += p == Lit(blue, 0, 0, 1);
            }
        EXPECT_EQ(reds, redPixels);
        EXPECT_EQ(blues, bluePixels);
        EXPECT_EQ(CountNotWhite(image), redPixels + bluePixels);
        EXPECT_EQ(image.rgb, pictures.front().rgb);
    }
}

// Indices outside the vertices (a negative one too) draw nothing, and the
// triangles beside them draw as they would alone.
TEST(QxRasterIndexed, IndexOutsideTheVerticesDrawsNothing) {
    const std::vector<float> vertices = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
    const std::vector<int32_t> good = {0, 1, 2};
    const std::vector<int32_t> mixed = {0, 4, 2, 0, 1, 2, -1, 2, 3, 0, 2, 1 << 30, 0, 2};
    const float fit[6] = {0, 10, 0, 10, 0, 0};
    auto picture = [&](const std::vector<int32_t>& indices) {
        QxRaster raster(50, 50);
        raster.SetCamera(QxCamera(QxCamera::kTop));
        raster.AddFitBox(fit);
        raster.AddIndexedTriangles(vertices, indices, QxRaster::kDefaultColor);
        return raster.Render();
    };
    const RgbImage alone = picture(good), withBad = picture(mixed);
    EXPECT_GT(CountNotWhite(alone), 0);
    EXPECT_EQ(withBad.rgb, alone.rgb);
    EXPECT_EQ(CountNotWhite(picture({})), 0);
}

// A scene's shown models in their colours, the selected one tinted, hidden
// ones left out but still framing the picture, its clip planes applied.
TEST(QxRasterScene, DrawsShownNodesInTheirColours) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 10, 10, 10));
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    QxMatrix at;
    QxNode* a = root->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
    at.Translate(20, 0, 0);
    QxNode* b = root->InsertFile((dir / "cube.stl").c_str(), &at, nullptr, QxNode::kAfterLast);
    at.Ident();
    at.Translate(40, 0, 0);
    QxNode* c = root->InsertFile((dir / "cube.stl").c_str(), &at, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(b->SetPropertyColor(QxColor{0, 0, 255}), 0);
    ASSERT_EQ(c->Hide(), 0);
    ASSERT_EQ(scene.SelectNode(a), 0);

    // 50 x 10 mm from the top in 500 x 100 pixels: scale 9 (the height is
    // the tighter), cubes at pixels 25..115, 205..295, 385..475.
    QxRaster raster(500, 100);
    raster.SetCamera(QxCamera(QxCamera::kTop));
    raster.AddScene(scene);
    RgbImage image = raster.Render();
    // Half the default colour, half the tint (0x00BBGGRR).
    const uint32_t tint = ((0xB4 + 0xFF) / 2) | ((0xB4 + 0xA5) / 2) << 8 | ((0xC8 + 0) / 2) << 16;
    EXPECT_EQ(PixelAt(image, 70, 50), Lit(tint, 0, 0, 1));
    EXPECT_EQ(PixelAt(image, 250, 50), Lit(0x00FF0000, 0, 0, 1));
    EXPECT_EQ(PixelAt(image, 430, 50), (Rgb{255, 255, 255}));
    EXPECT_EQ(CountNotWhite(image), 2 * 90 * 90);

    // A clip plane of the scene keeping x <= 25 cuts the second cube in half.
    const QxPlane keepLeft(-1, 0, 0, 25);
    ASSERT_EQ(scene.SetClipPlane("left", &keepLeft), 0);
    raster.Clear();
    raster.AddScene(scene);
    image = raster.Render();
    EXPECT_EQ(CountNotWhite(image), 90 * 90 + 45 * 90);
}

// A picture written as a bitmap reads back the same through the platform's
// own bitmap reader; a JPEG is a whole JPEG stream; other names and places
// that cannot be written give a reason and leave no file.
TEST(QxRasterPictureFile, WritesWhatTheExtensionNames) {
    qxtest::TempDir dir;
    QxRaster raster(37, 21); // a row of 111 bytes: padded in the bitmap
    raster.SetCamera(QxCamera(QxCamera::kTop));
    const float fit[6] = {0, 10, 0, 10, 0, 10};
    raster.AddFitBox(fit);
    raster.AddOwnedTriangles(qxtest::BoxSoup(0, 0, 0, 10, 10, 10), 0x00123456);
    const RgbImage image = raster.Render();
    std::string error;
    ASSERT_TRUE(QxRaster::WritePicture(dir / "icon.bmp", image, error)) << error;
    RgbImage back;
    ASSERT_TRUE(platform::image::ReadBmpFile(dir / "icon.bmp", back, error)) << error;
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 21);
    EXPECT_TRUE(back.rgb == image.rgb);

    ASSERT_TRUE(QxRaster::WritePicture(dir / "icon.JPG", image, error)) << error;
    std::ifstream jpeg(dir / "icon.JPG", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(jpeg)), {});
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xD8);
    EXPECT_EQ(uint8_t(bytes[bytes.size() - 2]), 0xFF);
    EXPECT_EQ(uint8_t(bytes.back()), 0xD9);

    struct Refused {
        const char* name;
        std::string path;
        RgbImage image;
    };
    const Refused refused[] = {
        {"another extension", dir / "icon.png", image},
        {"no extension", dir / "icon", image},
        {"a dot in a folder only", dir / "a.b/icon", image},
        {"a missing folder", dir / "none/icon.bmp", image},
        {"an empty picture", dir / "empty.bmp", RgbImage{}},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        error.clear();
        EXPECT_FALSE(QxRaster::WritePicture(row.path, row.image, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(row.path));
    }
}

// Scene and node icons through the scene's own calls: the scene's equals
// the renderer's picture of it with nothing selected (an icon shows no
// selection); a node's equals the picture of a scene holding that node alone.
TEST(QxRasterScene, IconsOfScenesAndNodes) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 10, 10, 10));
    QxMatrix at;
    at.Translate(20, 0, 0);
    QxScene scene, alone;
    QxNode* a = scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr,
                                                    QxNode::kAfterLast);
    QxNode* b = scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), &at, nullptr,
                                                    QxNode::kAfterLast);
    QxNode* c = alone.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), &at, nullptr,
                                                    QxNode::kAfterLast);
    ASSERT_TRUE(a && b && c);
    for (QxNode* n : {b, c})
        ASSERT_EQ(n->SetPropertyColor(QxColor{0, 0, 255}), 0);
    ASSERT_EQ(scene.SelectNode(a), 0);

    std::string error;
    RgbImage icon, expected;
    ASSERT_EQ(scene.CreateModelIcon((dir / "scene.bmp").c_str(), 64, 40), 0)
        << scene.GetLastError();
    ASSERT_TRUE(platform::image::ReadBmpFile(dir / "scene.bmp", icon, error)) << error;
    ASSERT_EQ(scene.UnselectAllNodes(), 0);
    QxRaster unselected(64, 40);
    unselected.AddScene(scene);
    EXPECT_TRUE(icon.rgb == unselected.Render().rgb);
    EXPECT_GT(CountNotWhite(icon), 0);

    const uint32_t red = 0x000000FF;
    ASSERT_EQ(b->CreateIcon((dir / "b.bmp").c_str(), 48, 48, &red), 0) << scene.GetLastError();
    ASSERT_EQ(alone.CreateModelIcon((dir / "alone.bmp").c_str(), 48, 48, &red), 0);
    ASSERT_TRUE(platform::image::ReadBmpFile(dir / "b.bmp", icon, error)) << error;
    ASSERT_TRUE(platform::image::ReadBmpFile(dir / "alone.bmp", expected, error)) << error;
    EXPECT_TRUE(icon.rgb == expected.rgb);
    EXPECT_EQ(PixelAt(icon, 0, 0), (Rgb{255, 0, 0}));
    ASSERT_EQ(b->CreateIcon((dir / "b.jpg").c_str()), 0) << scene.GetLastError();
    EXPECT_TRUE(std::filesystem::exists(dir / "b.jpg"));

    struct Refused {
        const char* name;
        std::string path;
        int width, height;
    };
    const Refused refused[] = {
        {"no size", dir / "none.bmp", 0, 10},
        {"a size past reason", dir / "huge.bmp", 100000, 100000},
        {"a kind of picture not written", dir / "icon.gif", 10, 10},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(scene.CreateModelIcon(row.path.c_str(), row.width, row.height), 0);
        EXPECT_FALSE(scene.GetLastError().empty());
        EXPECT_FALSE(std::filesystem::exists(row.path));
    }

    // Without a renderer loaded a scene cannot draw, and says so.
    const QxDrawPictureFn renderer = QxGetPictureProvider();
    ASSERT_NE(renderer, nullptr);
    QxSetPictureProvider(nullptr);
    EXPECT_NE(scene.CreateModelIcon((dir / "later.bmp").c_str()), 0);
    EXPECT_NE(scene.GetLastError().find("renderer"), std::string::npos);
    QxSetPictureProvider(renderer);
    EXPECT_FALSE(std::filesystem::exists(dir / "later.bmp"));
}

} // namespace qx_raster_test
