// Pixel fill and particle placement through zmd_tool: shares within
// statistical bounds, exact shares at 0 and 100 %, and bricks checked by a
// brute-force walk over the cells.
#include "ToolRunner.h"

#include <cmath>
#include <set>

namespace random_fill_test {

using zmd_test::ToolTest;

class RandomFill : public ToolTest {};

std::vector<long> Totals(const zmd_test::ToolResult& r) {
    std::vector<long> totals;
    for (const std::string& part : {r.Value("totals")}) {
        std::size_t at = 0;
        while (at <= part.size()) {
            const std::size_t end = part.find(',', at);
            totals.push_back(std::stol(part.substr(at, end - at)));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return totals;
}

struct ShareCase {
    const char* pixels;
    int models;
    std::vector<double> shares; // expected share of slots 0 .. 4
};

// Each cell is an independent draw: every count lies within six standard
// deviations of its share; 0 % and 100 % are exact.
TEST_F(RandomFill, PixelSharesFollowThePercentages) {
    const std::vector<ShareCase> cases = {
        {"100,0", 1, {1, 0, 0, 0, 0}},
        {"0,0", 1, {0, 0, 1, 0, 0}},
        {"30,30,20", 2, {0.3, 0.3, 0.2, 0.2, 0}},
        {"0,100,0", 2, {0, 1, 0, 0, 0}},
        {"10,20,30,40", 3, {0.1, 0.2, 0.3, 0.4, 0}},
        {"0,0,0,100", 3, {0, 0, 0, 1, 0}},
    };
    for (const ShareCase& c : cases) {
        const std::string unit =
            NewUnit("u.zmu", {"--models", std::to_string(c.models), "--size", "100", "100", "4"});
        const auto r =
            Ok({"--seed", "7", "randomize", unit, "--pixels", c.pixels, "--slices", "0-3"});
        const auto totals = Totals(r);
        ASSERT_EQ(totals.size(), 5u);
        const double n = 40000;
        for (int k = 0; k < 5; ++k) {
            const double p = c.shares[k];
            const double sigma = std::sqrt(n * p * (1 - p));
            EXPECT_NEAR(double(totals[k]), n * p, 6 * sigma + 0.5) << c.pixels << " slot " << k;
        }
        EXPECT_EQ(Ok({"info", unit}).Value("random"), "0");
    }
}

TEST_F(RandomFill, PixelFillTouchesOnlyTheChosenSlicesAndRepeatsWithTheSeed) {
    const std::string a = Path("a.zmu"), b = Path("b.zmu");
    for (const char* name : {"a.zmu", "b.zmu"}) {
        const std::string unit = NewUnit(name, {"--models", "2", "--size", "20", "10", "3"});
        Ok({"--seed", "3", "randomize", unit, "--pixels", "40,40,10", "--slices", "1"});
    }
    EXPECT_EQ(zmd_test::ReadCells(a), zmd_test::ReadCells(b));
    EXPECT_EQ(Dump(a, 0), std::vector<std::string>(10, std::string(20, '0')));
    EXPECT_EQ(zmd_test::CellRows(a, 2), std::vector<std::string>(10, std::string(20, '0')));
    EXPECT_EQ(Zmd({"randomize", a, "--pixels", "60,60,0", "--entire"}).code, 2);
    EXPECT_EQ(Zmd({"randomize", a, "--pixels", "60,0", "--entire"}).code, 2);
}

// The unit's bricks found by a flood fill over face neighbours on the
// torus: their boxes, and the least distance between two bricks per axis.
struct Brick {
    int cells = 0;
    std::set<int> xs, ys, zs;
};

std::vector<Brick> FindBricks(const std::vector<uint8_t>& cells, int X, int Y, int Z) {
    std::vector<int> label(cells.size(), -1);
    std::vector<Brick> bricks;
    for (std::size_t start = 0; start < cells.size(); ++start) {
        if (cells[start] != 1 || label[start] >= 0)
            continue;
        Brick brick;
        std::vector<std::size_t> stack = {start};
        label[start] = int(bricks.size());
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            const int x = int(at % X), y = int(at / X % Y), z = int(at / X / Y);
            ++brick.cells;
            brick.xs.insert(x);
            brick.ys.insert(y);
            brick.zs.insert(z);
            const int steps[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                     {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
            for (const auto& s : steps) {
                const std::size_t next =
                    std::size_t((x + s[0] + X) % X) +
                    std::size_t(X) * ((y + s[1] + Y) % Y + std::size_t(Y) * ((z + s[2] + Z) % Z));
                if (cells[next] == 1 && label[next] < 0) {
                    label[next] = int(bricks.size());
                    stack.push_back(next);
                }
            }
        }
        bricks.push_back(brick);
    }
    return bricks;
}

// No two cells of different bricks closer than the gap along every axis:
// cells (a, b) with |dx|, |dy|, |dz| (on the torus) all at most the gap.
bool BricksKeepTheirGap(const std::vector<uint8_t>& cells, int X, int Y, int Z, int gap) {
    std::vector<int> owner(cells.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] != 1 || owner[i] >= 0)
            continue;
        std::vector<std::size_t> stack = {i};
        owner[i] = next;
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            const int x = int(at % X), y = int(at / X % Y), z = int(at / X / Y);
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (std::abs(dx) + std::abs(dy) + std::abs(dz) != 1)
                            continue;
                        const std::size_t n =
                            std::size_t((x + dx + X) % X) +
                            std::size_t(X) *
                                ((y + dy + Y) % Y + std::size_t(Y) * ((z + dz + Z) % Z));
                        if (cells[n] == 1 && owner[n] < 0) {
                            owner[n] = next;
                            stack.push_back(n);
                        }
                    }
        }
        ++next;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (owner[i] < 0)
            continue;
        const int x = int(i % X), y = int(i / X % Y), z = int(i / X / Y);
        for (int dz = -gap; dz <= gap; ++dz)
            for (int dy = -gap; dy <= gap; ++dy)
                for (int dx = -gap; dx <= gap; ++dx) {
                    const std::size_t n =
                        std::size_t((x + dx + X) % X) +
                        std::size_t(X) * ((y + dy + Y) % Y + std::size_t(Y) * ((z + dz + Z) % Z));
                    if (owner[n] >= 0 && owner[n] != owner[i])
                        return false;
                }
    }
    return true;
}

// Fixed bricks of 3 x 2 x 2 cells, 1 cell apart, 10 % of the unit: every
// brick has exactly the asked extents (also those across the faces), the
// gap holds on the torus, and the same seed gives the same unit.
TEST_F(RandomFill, FixedBricksKeepTheirSizeAndGapAcrossTheFaces) {
    const std::string a = Path("a.zmu"), b = Path("b.zmu");
    for (const char* name : {"a.zmu", "b.zmu"}) {
        const std::string unit = NewUnit(
            name, {"--models", "2", "--size", "24", "20", "16", "--dpi", "300", "300", "300"});
        Ok({"particles", unit, "--brick", "3", "2", "2", "--gap", "1", "--model1", "90",
            "--pixel-units", "--fixed"});
    }
    const auto cells = zmd_test::ReadCells(a);
    EXPECT_EQ(cells, zmd_test::ReadCells(b));
    const auto bricks = FindBricks(cells, 24, 20, 16);
    ASSERT_FALSE(bricks.empty());
    int wrapped = 0;
    long filled = 0;
    for (const Brick& brick : bricks) {
        EXPECT_EQ(brick.cells, 12);
        EXPECT_EQ(brick.xs.size(), 3u);
        EXPECT_EQ(brick.ys.size(), 2u);
        EXPECT_EQ(brick.zs.size(), 2u);
        wrapped += brick.xs.count(0) && brick.xs.count(23);
        filled += brick.cells;
    }
    EXPECT_GT(wrapped, 0) << "no brick crosses the X faces";
    EXPECT_TRUE(BricksKeepTheirGap(cells, 24, 20, 16, 1));
    // Required bricks: floor(7680 * 0.1 / 12) = 64 whole bricks.
    EXPECT_EQ(filled, 64 * 12);
}

// Without a gap and without touching, bricks still keep one cell apart.
TEST_F(RandomFill, ZeroGapWithoutTouchKeepsOneCell) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "16", "16", "16", "--dpi", "300", "300", "300"});
    Ok({"particles", unit, "--brick", "2", "2", "2", "--gap", "0", "--model1", "85",
        "--pixel-units"});
    EXPECT_TRUE(BricksKeepTheirGap(zmd_test::ReadCells(unit), 16, 16, 16, 1));
}

// Growth fills the asked share exactly when whole bricks no longer fit.
TEST_F(RandomFill, DenseRequestsGrowToTheShareOrFailUnchanged) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "20", "20", "20", "--dpi", "300", "300", "300"});
    const auto r = Ok({"particles", unit, "--brick", "4", "4", "4", "--gap", "1", "--model1", "70",
                       "--pixel-units"});
    const auto totals = Totals(r);
    EXPECT_GE(totals[1], 2400);
    EXPECT_TRUE(BricksKeepTheirGap(zmd_test::ReadCells(unit), 20, 20, 20, 1));
    const auto before = zmd_test::ReadCells(unit);
    const auto failed = Zmd({"particles", unit, "--brick", "4", "4", "4", "--gap", "2", "--model1",
                             "5", "--pixel-units"});
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.output, "zmd_tool: Failed to generate required number of particles\n");
    EXPECT_EQ(zmd_test::ReadCells(unit), before);
}

// Bricks in microns smaller than half a cell still take one cell; a share
// of 0 leaves only the matrix.
TEST_F(RandomFill, TinyBricksAndAnEmptyShare) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "10", "10", "10", "--dpi", "300", "300", "300"});
    EXPECT_EQ(Ok({"particles", unit, "--brick", "1", "1", "1", "--gap", "100", "--model1", "95"})
                  .Value("totals"),
              "950,50,0,0,0");
    EXPECT_EQ(
        Ok({"particles", unit, "--brick", "100", "100", "100", "--gap", "0", "--model1", "100"})
            .Value("totals"),
        "1000,0,0,0,0");
}

} // namespace random_fill_test
