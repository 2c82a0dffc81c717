// Vacancy pass of the pixel offsetter against the row reference.
#include "PixelOffsetter.h"
#include "PixelOffsetterReference.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pixel_offsetter_vacancy_test {

namespace {

using namespace pixref;

// Walls of 0.5 .. 1.0 mm get vacancies of 0.2 mm, up to 2.0 mm of 0.3 mm.
const std::vector<std::pair<double, double>> kTable = {{0.5, 0.2}, {1.0, 0.3}, {2.0, 0}};

struct VacancyCase {
    const char* name;
    std::vector<std::string> picture;
    int width;
    double borderDist;
    double maxSupportDepth;
    int perRow; // vacancies expected in each row (a guard on the reference)
};

std::string Wall(int before, const std::string& inner, int after) {
    return std::string(std::size_t(before), '.') + inner + std::string(std::size_t(after), '.');
}

std::string Span(char c, int n) {
    return std::string(std::size_t(n), c);
}

const std::vector<VacancyCase>& Cases() {
    static const std::vector<VacancyCase> cases = {
        // 0.6 mm of 0.04 mm pixels: size 0.2 mm, 5 pixels at the middle.
        {"wall_0_60_in_air", Rows(Wall(8, Span('#', 15), 8), 5), 32, 0.05, 0, 5},
        // 1.24 mm: size 0.3 mm, 7 pixels.
        {"wall_1_24_in_air", Rows(Wall(8, Span('#', 31), 8), 5), 48, 0.05, 0, 7},
        // Wider than the table's last width, and narrower than its first.
        {"wall_wider_than_table", Rows(Wall(8, Span('#', 55), 8), 5), 72, 0.05, 0, 0},
        {"wall_narrower_than_table", Rows(Wall(8, Span('#', 11), 8), 5), 32, 0.05, 0, 0},
        // A border of 0.3 mm leaves room for the middle pixel only.
        {"border_disc_fills_wall", Rows(Wall(8, Span('#', 15), 8), 5), 32, 0.3, 0, 1},
        // Two walls side by side, each on its own.
        {"two_walls", Rows(Wall(4, Span('#', 15) + Span('.', 6) + Span('#', 31), 4), 5), 64, 0.05,
         0, 12},
        // 0.2 mm of support beside the wall: 0.8 mm in all, within 1.0 mm.
        {"support_within_depth", Rows(Wall(8, Span('s', 5) + Span('#', 15), 8), 5), 40, 0.05, 1.0,
         5},
        // The same against a depth of 0.7 mm: no vacancy.
        {"support_too_deep", Rows(Wall(8, Span('s', 5) + Span('#', 15), 8), 5), 40, 0.05, 0.7, 0},
        // A wall inside wide support does not stand free.
        {"wall_inside_support", Rows(Span('s', 32) + Span('#', 15) + Span('s', 33), 5), 80, 0.05,
         1.0, 0},
        // Support behind a gap of 2 pixels (0.08 mm, bridged) makes the wall too
        // deep for the edge measurement; the row completion counts only the
        // support touching the wall, so the rows get their vacancies all the same.
        {"bridged_gap_only_at_edges", Rows(Wall(4, Span('s', 6) + ".." + Span('#', 15), 8), 5), 40,
         0.05, 0.9, 5},
        // Row padding: a 27-pixel picture in a 32-pixel image.
        {"row_padding", Rows(Wall(12, Span('#', 15), 0), 6), 32, 0.05, 0, 5},
    };
    return cases;
}

class VacancyPass : public ::testing::TestWithParam<VacancyCase> {};

TEST_P(VacancyPass, MatchesReference) {
    const VacancyCase& c = GetParam();
    const Layer layer = FromPicture(c.picture, c.width);
    InitArgs s;
    s.width = layer.Width();
    s.height = layer.Height();
    s.px = s.py = 0.04;
    s.vacancy = kTable;
    s.borderDist = c.borderDist;
    s.maxSupportDepth = c.maxSupportDepth;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    ASSERT_EQ(o.HasVacancyTable(), 1);

    const Result got =
        RunOnLayer(o, Pass::Vacancy, layer, RectangleContours(layer.model, s.px, s.py));

    VacancyParams p{s.px, s.py, kTable, c.borderDist, c.maxSupportDepth};
    const Grid vac = ReferenceVacancies(layer, p);
    for (int y = 0; y < layer.Height(); ++y) {
        int n = 0;
        for (int x = 0; x < layer.Width(); ++x)
            n += vac.At(x, y);
        EXPECT_EQ(n, c.perRow) << "row " << y;
    }
    Grid model = layer.model, receiving = layer.support;
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        const bool support = layer.support.cells[i] || layer.merged.cells[i];
        model.cells[i] = layer.model.cells[i] && !vac.cells[i] && !support;
        receiving.cells[i] = support;
    }
    EXPECT_EQ(got.model, model) << "expected:\n"
                                << Picture(layer.model, layer.support, &vac) << "got:\n"
                                << Picture(got.model, got.receiving);
    EXPECT_EQ(got.receiving, receiving);
}

INSTANTIATE_TEST_SUITE_P(PixelOffsetter, VacancyPass, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A slanted wall: every vacancy lies in the wall, near the middle of its row
// (the sides measure across the wall) or of its column (the ends measure the
// wall from below and above), with model all round within the border distance.
TEST(PixelOffsetterVacancy, SlantedWallKeepsVacanciesInside) {
    const int w = 64, h = 40;
    const double px = 0.04, py = 0.04;
    // Parallelogram: 15 pixels wide in x, leaning one pixel right per two rows.
    const Contour wall = {{4 * px, 0}, {19 * px, 0}, {39 * px, 40 * py}, {24 * px, 40 * py}};
    Layer layer(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double cx = x + 0.5, cy = y + 0.5, shift = cy / 2;
            layer.model.At(x, y) = cx > 4 + shift && cx < 19 + shift;
        }
    InitArgs s;
    s.width = w;
    s.height = h;
    s.px = px;
    s.py = py;
    s.vacancy = kTable;
    s.borderDist = 0.05;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    const Result got = RunOnLayer(o, Pass::Vacancy, layer, {wall});

    VacancyParams p{px, py, kTable, s.borderDist, 0};
    // Twice the offset of pixel (x, y) from the middle of its run along (dx, dy).
    auto offCentre = [&](int x, int y, int dx, int dy) {
        int a = 0, b = 0;
        while (layer.model.Set(x - (a + 1) * dx, y - (a + 1) * dy))
            ++a;
        while (layer.model.Set(x + (b + 1) * dx, y + (b + 1) * dy))
            ++b;
        return std::abs(a - b);
    };
    int vacancies = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!layer.model.At(x, y) || got.model.At(x, y))
                continue;
            ++vacancies;
            EXPECT_TRUE(BorderInModel(layer, p, x, y)) << x << "," << y;
            EXPECT_TRUE(offCentre(x, y, 1, 0) <= 2 * 4 || offCentre(x, y, 0, 1) <= 2 * 4)
                << x << "," << y;
        }
    EXPECT_GE(vacancies, 4 * h) << Picture(got.model, got.receiving);
}

// A wall one row high: its row continues no middle of another row, so only the
// edge measurement places vacancies: from the right side, whose perpendicular
// points to +x, the middle, then +1, -1, +2. Support beside the wall that
// makes it too deep, or that goes on past the clearance length, stops them.
TEST(PixelOffsetterVacancy, SingleRowWallGetsOnlyEdgeMarks) {
    struct Row {
        const char* name;
        std::string row;
        double maxSupportDepth;
        std::string expected; // 'o' vacancy
    } rows[] = {
        {"free", "........###############........", 0, "........######oooo#####........."},
        {"support_within_depth", "...sssss###############.........", 1.0,
         "...sssss######oooo#####........."},
        {"support_too_deep", "...sssss###############.........", 0.7,
         "...sssss###############........."},
        // Support up to the image border: the wall still stands free.
        {"support_to_image_border", "sssss###############............", 1.0,
         "sssss######oooo#####............"},
        {"support_past_clearance", "sssssssssssssss###############..", 0.5,
         "sssssssssssssss###############.."},
    };
    for (const Row& r : rows) {
        const Layer layer = FromPicture({Span('.', 32), r.row, Span('.', 32)}, 32);
        InitArgs s;
        s.width = 32;
        s.height = 3;
        s.px = s.py = 0.04;
        s.vacancy = kTable;
        s.maxSupportDepth = r.maxSupportDepth;
        PixelOffsetter o;
        ASSERT_EQ(Init(o, s), 1) << o.Reason();
        const Result got =
            RunOnLayer(o, Pass::Vacancy, layer, RectangleContours(layer.model, s.px, s.py));
        std::string row;
        for (int x = 0; x < 32; ++x)
            row += layer.model.At(x, 1) && !got.model.At(x, 1) ? 'o'
                   : got.model.At(x, 1)                        ? '#'
                   : got.receiving.At(x, 1)                    ? 's'
                                                               : '.';
        EXPECT_EQ(row, r.expected) << r.name;
    }
}

// A wall wider than 10000 pixels whose width the table still covers: the run
// list holds it (a fixed list of 10000 would be overrun) and the vacancies sit
// at its middle.
TEST(PixelOffsetterVacancy, RunListHoldsWallsBeyondTenThousandPixels) {
    const int wallPixels = 12001, w = 12032, h = 4;
    const double px = 0.01;
    const std::vector<std::pair<double, double>> table = {{0.5, 0.2}, {200.0, 0}};
    const Layer layer = FromPicture(Rows(Wall(8, Span('#', wallPixels), 0), h), w);
    InitArgs s;
    s.width = w;
    s.height = h;
    s.px = s.py = px;
    s.vacancy = table;
    s.borderDist = 0.015;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    const Result got = RunOnLayer(o, Pass::Vacancy, layer, RectangleContours(layer.model, px, px));
    const Grid vac = ReferenceVacancies(layer, {px, px, table, s.borderDist, 0});
    EXPECT_EQ(vac.Count(), 20 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(got.model.At(x, y), layer.model.At(x, y) && !vac.At(x, y)) << x << "," << y;
}

// A border distance whose disc would hold millions of offsets: the disc keeps
// its 10000 shortest (a radius of about 56 pixels), set up at once, so
// vacancies need about 56 pixels of model all round.
TEST(PixelOffsetterVacancy, BorderDiscKeepsTenThousandOffsets) {
    const int w = 256, h = 4;
    const double px = 0.01;
    const std::vector<std::pair<double, double>> table = {{0.5, 0.2}, {3.0, 0}};
    const Layer layer = FromPicture(Rows(Wall(20, Span('#', 201), 0), h), w);
    InitArgs s;
    s.width = w;
    s.height = h;
    s.px = s.py = px;
    s.vacancy = table;
    s.borderDist = 50.0;
    PixelOffsetter o;
    ASSERT_EQ(Init(o, s), 1) << o.Reason();
    const Result got = RunOnLayer(o, Pass::Vacancy, layer, RectangleContours(layer.model, px, px));
    int vacancies = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (layer.model.At(x, y) && !got.model.At(x, y)) {
                ++vacancies;
                EXPECT_GE(x - 20, 50);
                EXPECT_GE(20 + 201 - 1 - x, 50);
            }
    EXPECT_EQ(vacancies, 20 * h);

    // A wall too narrow for that disc gets none.
    const Layer narrow = FromPicture(Rows(Wall(20, Span('#', 101), 0), h), w);
    const Result none =
        RunOnLayer(o, Pass::Vacancy, narrow, RectangleContours(narrow.model, px, px));
    EXPECT_EQ(none.model, narrow.model);
}

} // namespace

} // namespace pixel_offsetter_vacancy_test
