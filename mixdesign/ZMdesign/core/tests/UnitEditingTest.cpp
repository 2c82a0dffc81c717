// Slice and volume editing through zmd_tool, against references computed
// another way in the test: index arithmetic on the cells the mix database
// reads back, and turns of the slice pictures.
#include "ToolRunner.h"

#include <fstream>
#include <iterator>

namespace unit_editing_test {

using zmd_test::ToolTest;

// Each test writes its own unit file under Path, has the tool change that file in place, and reads
// the result back as slice pictures (Dump) or raw cells (ReadCells). Pictures or cells needed as
// the reference must therefore be taken before the command runs. Commands expected to be refused
// go through Zmd, whose result gives the exit code to compare.
class UnitEditing : public ToolTest {
protected:
    // A X x Y x Z unit of the test pattern at `name`.
    std::string PatternUnit(const std::string& name, int x, int y, int z) {
        const std::string unit = Path(name);
        zmd_test::WriteUnit(unit, x, y, z, zmd_test::PatternCells(x, y, z));
        return unit;
    }
    // Reads in binary so that two calls can be compared byte for byte; the empty braces are the
    // end-of-stream iterator. A file that cannot be opened gives an empty string.
    std::string Bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// The slice picture of view direction `view` worked out from unit axes:
// view x, view y and the slice axis with their unit axes and flips.
std::vector<std::string> Picture(const std::vector<uint8_t>& cells, const int size[3],
                                 const int axes[3], const bool flips[3], int s) {
    std::vector<std::string> rows;
    for (int j = 0; j < size[axes[1]]; ++j) {
        std::string row;
        for (int i = 0; i < size[axes[0]]; ++i) {
            int c[3];
            // Works back from a picture position to a unit cell. In the Front view of a 4 x 3 x 2
            // unit, i = 1, j = 1, s = 0 gives x = 1, z = 1 and, through the flip, y = 3 - 1 - 0 =
            // 2, so the cell index is 1 + 4 * (2 + 3 * 1) = 21.
            const int view[3] = {i, j, s};
            for (int k = 0; k < 3; ++k)
                c[axes[k]] = flips[k] ? size[axes[k]] - 1 - view[k] : view[k];
            // Cells lie with X running fastest, then Y, then Z. One character stands for one cell,
            // so the digit form holds only for values 0 to 9.
            row += char('0' + cells[c[0] + size[0] * (c[1] + size[1] * c[2])]);
        }
        rows.push_back(row);
    }
    return rows;
}

// Entry k of `axes` and `flips` belongs to picture column, picture row and slice in that order.
// `axes` must be a permutation of 0, 1, 2, or Picture would leave a coordinate unset.
struct ViewCase {
    const char* view;
    int axes[3];
    bool flips[3];
};

// Front counts its slices from the high end of Y, so its slice 0 is the last Y layer. A 4 x 3 x 2
// unit has 2 Top slices of 4 x 3, 3 Front slices of 4 x 2 and 4 Left slices of 3 x 2; the three
// different extents make a mixed-up axis show in the picture's shape.
const ViewCase kViews[] = {
    {"Top", {0, 1, 2}, {false, false, false}},
    {"Front", {0, 2, 1}, {false, false, true}},
    {"Left", {1, 2, 0}, {false, false, false}},
};

TEST_F(UnitEditing, SlicesOfEachViewLieWhereTheirAxesSay) {
    const std::string unit = PatternUnit("u.zmu", 4, 3, 2);
    const auto cells = zmd_test::ReadCells(unit);
    const int size[3] = {4, 3, 2};
    for (const ViewCase& v : kViews) {
        const int slices = size[v.axes[2]];
        for (int s = 0; s < slices; ++s)
            EXPECT_EQ(Dump(unit, s, {"--view", v.view}), Picture(cells, size, v.axes, v.flips, s))
                << v.view << " slice " << s;
        // The listing must reach the last slice of this view and stop there. The "=" in the search
        // ends the number, so "slice 1=" cannot match inside "slice 10=".
        const auto r = Ok({"--view", v.view, "info", unit, "--per-slice"});
        EXPECT_NE(r.output.find("slice " + std::to_string(slices - 1) + "="), std::string::npos);
        EXPECT_EQ(r.output.find("slice " + std::to_string(slices) + "="), std::string::npos);
    }
}

// A quarter turn turns every slice picture of the view, the slices staying.
TEST_F(UnitEditing, RotateTurnsEverySlicePictureOfTheView) {
    for (const ViewCase& v : kViews)
        for (const std::string way : {"cw", "ccw"}) {
            // A fresh unit for each view and direction keeps one turn from building on another.
            const std::string unit = PatternUnit(std::string(v.view) + way + ".zmu", 4, 3, 2);
            const int size[3] = {4, 3, 2};
            std::vector<std::vector<std::string>> before;
            // The extent along the slice axis is the same before and after the turn, so `size` can
            // still count the slices once the file has been rotated.
            for (int s = 0; s < size[v.axes[2]]; ++s)
                before.push_back(Dump(unit, s, {"--view", v.view}));
            Ok({"--view", v.view, "rotate", unit, way});
            for (int s = 0; s < size[v.axes[2]]; ++s) {
                const auto& old = before[s];
                const int w = int(old[0].size()), h = int(old.size());
                // The turned picture has w rows of h cells. With w = 4 and h = 3, ccw puts
                // old[0][3], the top right cell, into the top left corner, while cw puts
                // old[2][0], the bottom left cell, there.
                std::vector<std::string> turned(std::size_t(w), std::string(std::size_t(h), ' '));
                for (int j = 0; j < w; ++j)
                    for (int i = 0; i < h; ++i)
                        turned[j][i] = way == "ccw" ? old[i][w - 1 - j] : old[h - 1 - i][j];
                EXPECT_EQ(Dump(unit, s, {"--view", v.view}), turned) << v.view << " " << way;
            }
        }
}

TEST_F(UnitEditing, MetricRotationKeepsThePhysicalExtent) {
    const std::string unit = Path("u.zmu");
    // The 6000 cells are 50 * 40 * 3. Unequal X and Y resolutions are what set this apart from a
    // plain turn, which would give 40 x 50: the extent 50/600 by 40/300 becomes 80/600 by 25/300,
    // the same two lengths swapped.
    zmd_test::WriteUnit(unit, 50, 40, 3, std::vector<uint8_t>(6000, 0), 2, 600, 300, 400);
    const auto r = Ok({"rotate", unit, "cw", "--metric"});
    // 40 x 50 turned; X = 40 * 600 / 300 = 80, Y = 50 * 300 / 600 = 25.
    EXPECT_EQ(r.Value("size"), "80,25,3");
}

TEST_F(UnitEditing, RescaleTakesTheNearestSourceCell) {
    const std::string unit = PatternUnit("u.zmu", 5, 3, 2);
    const auto source = zmd_test::ReadCells(unit);
    EXPECT_EQ(Ok({"rescale", unit, "7", "4", "3"}).Value("size"), "7,4,3");
    const auto cells = zmd_test::ReadCells(unit);
    // Stops the test on a wrong cell count, because the loops below index up to the full 7 x 4 x
    // 3.
    ASSERT_EQ(cells.size(), 7u * 4 * 3);
    // Integer division rounds down and so never passes the last source cell: the seven X positions
    // read source columns 0, 0, 1, 2, 2, 3, 4, the four rows read 0, 0, 1, 2 and the three slices
    // 0, 0, 1.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 7; ++i)
                ASSERT_EQ(cells[i + 7 * (j + 4 * k)],
                          source[(i * 5 / 7) + 5 * ((j * 3 / 4) + 3 * (k * 2 / 3))])
                    << i << "," << j << "," << k;
}

TEST_F(UnitEditing, RescaledRowRepeatsCellsEvenly) {
    const std::string unit = Path("u.zmu");
    zmd_test::WriteUnit(unit, 4, 1, 1, {0, 1, 2, 3}, 2);
    Ok({"rescale", unit, "6", "1", "1"});
    // Position i reads source cell i * 4 / 6 rounded down, which is 0, 0, 1, 2, 2, 3.
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"001223"}));
}

TEST_F(UnitEditing, ResizeCropsAndPadsWithThePrimaryMaterial) {
    const std::string unit = PatternUnit("u.zmu", 3, 3, 2);
    const auto source = zmd_test::ReadCells(unit);
    // One command covers both cases: X grows from 3 to 4 and Z from 2 to 3, while Y is cut from 3
    // to 2.
    Ok({"--primary", "3", "resize", unit, "4", "2", "3"});
    const auto cells = zmd_test::ReadCells(unit);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i) {
                // The old cells keep their coordinates from the origin, but the strides differ:
                // cell (0, 0, 1) is index 9 in the source and 8 in the result. Y needs no test,
                // since both remaining rows exist in the source.
                const uint8_t expected = i < 3 && k < 2 ? source[i + 3 * (j + 3 * k)] : 3;
                ASSERT_EQ(cells[i + 4 * (j + 2 * k)], expected) << i << "," << j << "," << k;
            }
}

// Inserting in a view grows the unit axis across its slices; the new slices
// take the current index and the Primary Material.
TEST_F(UnitEditing, InsertAddsPrimarySlicesAtTheCurrentOne) {
    for (const ViewCase& v : kViews) {
        const std::string unit = PatternUnit(std::string(v.view) + ".zmu", 4, 3, 2);
        const int size[3] = {4, 3, 2};
        const int slices = size[v.axes[2]];
        std::vector<std::vector<std::string>> before;
        for (int s = 0; s < slices; ++s)
            before.push_back(Dump(unit, s, {"--view", v.view}));
        Ok({"--view", v.view, "--primary", "3", "insert", unit, "--at", "1", "--count", "3"});
        const std::vector<std::string> primary(before[0].size(),
                                               std::string(before[0][0].size(), '3'));
        for (int s = 0; s < slices + 3; ++s) {
            // Slices 1 to 3 are the new ones, and the old slice 1 moves to 4. In the Top view the
            // 2 slices become 5, with slice 4 showing before[1].
            const auto& expected = s < 1 ? before[s] : s < 4 ? primary : before[s - 3];
            EXPECT_EQ(Dump(unit, s, {"--view", v.view}), expected) << v.view << " slice " << s;
        }
    }
}

TEST_F(UnitEditing, RemoveKeepsTheOtherSlicesInOrder) {
    for (const ViewCase& v : kViews) {
        // Equal extents give every view four slices, so the same slice numbers serve all three.
        const std::string unit = PatternUnit(std::string(v.view) + ".zmu", 4, 4, 4);
        std::vector<std::vector<std::string>> before;
        for (int s = 0; s < 4; ++s)
            before.push_back(Dump(unit, s, {"--view", v.view}));
        // Both numbers refer to the unit as it was before the command. Taken one after the other,
        // removing 0 first would turn number 2 into the old slice 3.
        Ok({"--view", v.view, "remove", unit, "--slices", "0,2"});
        EXPECT_EQ(Dump(unit, 0, {"--view", v.view}), before[1]) << v.view;
        EXPECT_EQ(Dump(unit, 1, {"--view", v.view}), before[3]) << v.view;
        EXPECT_EQ(Zmd({"--view", v.view, "dump", unit, "--slice", "2"}).code, 2);
    }
    // Removing every slice is refused with exit code 2.
    const std::string unit = PatternUnit("all.zmu", 2, 2, 2);
    EXPECT_EQ(Zmd({"remove", unit, "--slices", "0-1"}).code, 2);
}

TEST_F(UnitEditing, EraseAndReplaceRewriteTheChosenSlices) {
    const std::string unit = PatternUnit("u.zmu", 3, 2, 3);
    const auto source = zmd_test::ReadCells(unit);
    Ok({"--primary", "2", "erase", unit, "--slices", "1"});
    // The map is applied to each cell once, from its old value, so "1,0" swaps slots 0 and 1
    // instead of merging them.
    Ok({"replace", unit, "--map", "1,0,2,3", "--slices", "0,2"});
    const auto cells = zmd_test::ReadCells(unit);
    // The command names four slots only; slot 4 keeps its cells, hence the fifth entry.
    const uint8_t map[5] = {1, 0, 2, 3, 4};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A slice holds 3 * 2 = 6 cells, so cells 6 to 11 are slice 1, which was erased and which
        // the replace must not touch.
        const int z = int(i / 6);
        ASSERT_EQ(cells[i], z == 1 ? 2 : map[source[i]]) << i;
    }
}

// In `copiedTo` the sign only marks the direction, negative for up; the size is the step number
// that multiplies `dx`. With `count` 1 in each case, each copy comes from slice `from`.
struct ReplicateCase {
    const char* name;
    std::vector<std::string> options;
    int from, count;
    std::vector<int> copiedTo; // slice -> source slice offset j (0: untouched)
    int dx;
};

// Replicating shifts the source by j * dx at the j-th step, wrapping.
TEST_F(UnitEditing, ReplicateCopiesUpAndDownByTheStep) {
    const std::vector<ReplicateCase> cases = {
        // Up 5 with step 2 from slice 3 reaches slice 1 only (3 / 2 = 1).
        {"UpByTwo", {"--up", "5", "--step", "2", "--down", "0"}, 3, 1, {0, -1, 0, 0, 0, 0}, 0},
        // Down as far as the unit goes, one step a slice, shifted by 1 each.
        {"DownShifted", {"--dx", "1"}, 2, 1, {0, 0, 0, 1, 2, 3}, 1},
        {"DownTwice", {"--down", "2", "--dx", "-2"}, 1, 1, {0, 0, 1, 2, 0, 0}, -2},
    };
    for (const ReplicateCase& c : cases) {
        const std::string unit = PatternUnit(std::string(c.name) + ".zmu", 5, 2, 6);
        std::vector<std::vector<std::string>> before;
        for (int s = 0; s < 6; ++s)
            before.push_back(Dump(unit, s));
        std::vector<std::string> args = {"replicate", unit,
                                         "--from",    std::to_string(c.from),
                                         "--count",   std::to_string(c.count)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Ok(args);
        for (int s = 0; s < 6; ++s) {
            const int j = c.copiedTo[s];
            std::vector<std::string> expected = before[s];
            if (j != 0) {
                // C++ keeps the sign of the dividend in %, so 5 is added before the second %. With
                // dx = 1 at step 1, column 0 gives -1, then 4, and reads the last column; with dx
                // = -2, column 4 reads column 6 % 5 = 1.
                const int step = std::abs(j);
                for (std::size_t y = 0; y < expected.size(); ++y)
                    for (int x = 0; x < 5; ++x)
                        expected[y][x] = before[c.from][y][((x - step * c.dx) % 5 + 5) % 5];
            }
            EXPECT_EQ(Dump(unit, s), expected) << c.name << " slice " << s;
        }
    }
}

TEST_F(UnitEditing, ReplicateWithoutWrapFillsWithZero) {
    const std::string unit = Path("u.zmu");
    zmd_test::WriteUnit(unit, 3, 1, 2, {1, 2, 3, 0, 0, 0}, 2);
    // The row 1, 2, 3 moves right by one: the 3 drops off the end and a 0 enters on the left.
    // Wrapping would give 312.
    Ok({"replicate", unit, "--from", "0", "--count", "1", "--dx", "1", "--no-cyclic"});
    EXPECT_EQ(Dump(unit, 1), (std::vector<std::string>{"012"}));
    EXPECT_EQ(Zmd({"replicate", unit, "--from", "0", "--count", "1", "--dy", "6"}).code, 2);
}

// Copied slices keep their distances; pasted past the end they wrap.
TEST_F(UnitEditing, PasteWrapsPastTheLastSlice) {
    const std::string unit = PatternUnit("u.zmu", 3, 2, 8);
    const std::string block = Path("block.bin");
    const auto four = Dump(unit, 4), six = Dump(unit, 6);
    Ok({"copy", unit, "--slices", "4,6", block});
    // The block is three 4-byte numbers (width, height, slice count), a 4-byte offset for each
    // slice, then one byte for each of its 6 cells: 12 + 8 + 12 = 32 bytes.
    EXPECT_EQ(Bytes(block).size(), 12u + 2 * 4 + 2 * 6);
    // Slice 4 lands on 7; slice 6 lies two further on, at 9, which wraps in the 8-slice unit to 1.
    Ok({"paste", unit, block, "--at", "7"});
    EXPECT_EQ(Dump(unit, 7), four);
    EXPECT_EQ(Dump(unit, 1), six);
}

// Writes each value lowest byte first, whatever the host's byte order. The cast to unsigned makes
// the shifts plain bit moves, so -5 becomes FB FF FF FF.
std::string IntBytes(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out += char(uint32_t(v) >> (8 * i));
    return out;
}

// A block whose header disagrees with its length or the slice is refused
// and the unit is left as it was.
TEST_F(UnitEditing, PasteRefusesBlocksThatDisagree) {
    const std::string unit = PatternUnit("u.zmu", 3, 2, 4);
    const std::string cells6(6, '\1');
    // A matching block here would be 3, 2, 1, 0 and six cells, 22 bytes. "other width" swaps the
    // two extents, so its length still fits and only the shape is wrong. The huge count at 10
    // bytes a slice does not fit in 32 bits.
    const std::vector<std::pair<const char*, std::string>> blocks = {
        {"short header", IntBytes({3, 2})},
        {"other width", IntBytes({2, 3, 1, 0}) + cells6},
        {"count beyond the data", IntBytes({3, 2, 2, 0, 1}) + cells6},
        {"huge count", IntBytes({3, 2, 0x7FFFFFFF, 0}) + cells6},
        {"negative count", IntBytes({3, 2, -1, 0}) + cells6},
        {"negative offset", IntBytes({3, 2, 1, -5}) + cells6},
        {"trailing bytes", IntBytes({3, 2, 1, 0}) + cells6 + "x"},
    };
    const std::string original = Bytes(unit);
    for (const auto& [what, bytes] : blocks) {
        const std::string block = Path("block.bin");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it. Opening it also empties the block of the previous
        // case.
        std::ofstream(block, std::ios::binary) << bytes;
        const auto r = Zmd({"paste", unit, block, "--at", "0"});
        EXPECT_EQ(r.code, 2) << what << ": " << r.output;
        EXPECT_EQ(Bytes(unit), original) << what;
    }
}

struct SizeCase {
    std::vector<std::string> args;
    const char* message;
};

TEST_F(UnitEditing, SizesOutsideTheRangeAreRefusedBeforeAnythingIsMade) {
    const std::string unit = PatternUnit("u.zmu", 2, 2, 2);
    const std::string original = Bytes(unit);
    // The volume cases keep each extent within 10000, so only the product can fail: 10000 * 10000
    // * 11 is 1.1 billion, and 5000 * 5000 * 41 is 1.025 billion where 40 slices would meet the
    // limit exactly.
    const std::vector<SizeCase> cases = {
        {{"rescale", unit, "0", "50", "30"}, "Unit dimensions must be between 1 and 10000"},
        {{"resize", unit, "10001", "1", "1"}, "Unit dimensions must be between 1 and 10000"},
        {{"rescale", unit, "10000", "10000", "11"}, "Unit volume may not exceed 1000000000"},
        {{"new", Path("n.zmu"), "--models", "2", "--size", "5000", "5000", "41"},
         "Unit volume may not exceed 1000000000"},
        {{"insert", unit, "--at", "0", "--count", "1001"},
         "the number of slices to insert must be between 1 and 1000"},
    };
    for (const SizeCase& c : cases) {
        const auto r = Zmd(c.args);
        EXPECT_EQ(r.code, 2) << r.output;
        // Compares the whole output, so any further line would fail the test.
        EXPECT_EQ(r.output, std::string("zmd_tool: ") + c.message + "\n");
    }
    EXPECT_EQ(Bytes(unit), original);
    EXPECT_FALSE(std::filesystem::exists(Path("n.zmu")));
}

// Commands that would end a pure random unit ask first: without --proceed
// they change nothing and exit 3.
TEST_F(UnitEditing, PureRandomUnitsAskBeforeTheyEnd) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "4", "4", "2"});
    Ok({"randomize", unit, "--pixels", "25,50,0", "--entire"});
    EXPECT_EQ(Ok({"info", unit}).Value("random"), "1");
    const std::string original = Bytes(unit);
    // The first element spells out its type because the bare inner braces after it give the
    // compiler nothing to deduce the list's element type from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"erase", unit, "--slices", "0"},
          {"replace", unit, "--map", "1,0"},
          {"rescale", unit, "2", "2", "2"},
          {"replicate", unit, "--from", "0", "--count", "1"},
          {"draw", unit, "--slice", "0", "--tool", "Point", "0,0"}}) {
        const auto r = Zmd(args);
        EXPECT_EQ(r.code, 3) << r.output;
        EXPECT_EQ(r.output, "zmd_tool: Material will cease to be pure random. Proceed anyway?\n");
        // As each refused command must leave the file unchanged, the same random unit serves for
        // the next one.
        EXPECT_EQ(Bytes(unit), original);
    }
    // Rotate does not ask and keeps the unit random.
    Ok({"rotate", unit, "cw"});
    EXPECT_EQ(Ok({"info", unit}).Value("random"), "1");
    // Comes last, since erasing with --proceed ends the random state that the rotate check needs.
    Ok({"--proceed", "erase", unit, "--slices", "0"});
    EXPECT_EQ(Ok({"info", unit}).Value("random"), "0");
}

// Support from its share and air as the rest: the random unit's totals add
// up to the volume.
TEST_F(UnitEditing, RandomUnitTotalsComeFromTheShares) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "50", "50", "30"});
    // The volume is 50 * 50 * 30 = 75000 cells: 25 % is 18750, 50 % is 37500, the support's 10 %
    // is 7500, and the remaining 15 % is 11250 of air.
    EXPECT_EQ(Ok({"randomize", unit, "--pixels", "25,50,10", "--entire"}).Value("totals"),
              "18750,37500,7500,11250,0");
    // Asks again in a separate run, so the totals must also follow from what the unit file holds.
    EXPECT_EQ(Ok({"info", unit}).Value("totals"), "18750,37500,7500,11250,0");
}

} // namespace unit_editing_test
