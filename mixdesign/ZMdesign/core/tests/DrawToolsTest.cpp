// Strokes of the seven drawing tools through zmd_tool, against cells worked
// out by hand: each row of a table is a slice before, a stroke and the slice
// after (digits are slots, rows top first).
#include "ToolRunner.h"

#include <fstream>

namespace draw_tools_test {

using zmd_test::ToolTest;

struct StrokeCase {
    const char* name;
    std::vector<std::string> options; // tool, pen, ...
    std::vector<std::string> cells;
    std::vector<std::string> expected; // 8 x 5 slice, all 0 before
};

class DrawStrokes : public ToolTest, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(DrawStrokes, GiveTheHandWorkedCells) {
    const StrokeCase& c = GetParam();
    const std::string unit =
        NewUnit("u.zmu", {"--models", "2", "--size", "8", "5", "2", "--dpi", "100", "100", "400"});
    std::vector<std::string> args = {"draw", unit, "--slice", "0", "--material", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.cells.begin(), c.cells.end());
    Ok(args);
    EXPECT_EQ(Dump(unit, 0), c.expected);
    // The other slice is untouched.
    EXPECT_EQ(zmd_test::CellRows(unit, 1), std::vector<std::string>(5, "00000000"));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DrawStrokes,
    ::testing::Values(
        // A 3-cell pen centred on (0, 0) wraps to the last column and row.
        StrokeCase{"PointPenWraps",
                   {"--tool", "Point", "--pen", "3"},
                   {"0,0"},
                   {"11000001", "11000001", "00000000", "00000000", "11000001"}},
        // The point tool leaves a trail; the same cell twice draws nothing new.
        StrokeCase{"PointTrail",
                   {"--tool", "Point", "--pen", "1"},
                   {"1,1", "2,1", "2,1", "3,2", "2,1"},
                   {"00000000", "01100000", "00010000", "00000000", "00000000"}},
        // Rubber band: only the last figure stays.
        StrokeCase{"SolidRectangleRubberBand",
                   {"--tool", "Solid Rectangle", "--pen", "1"},
                   {"1,1", "5,3", "3,2"},
                   {"00000000", "01110000", "01110000", "00000000", "00000000"}},
        // Across the right border the figure continues on the left.
        StrokeCase{"RectangleAcrossTheBorder",
                   {"--tool", "Solid Rectangle", "--pen", "1"},
                   {"6,1", "9,2"},
                   {"00000000", "11000011", "11000011", "00000000", "00000000"}},
        // Mosaic cells left of and above the slice wrap too.
        StrokeCase{"NegativeMosaicCells",
                   {"--tool", "Point", "--pen", "1"},
                   {"-1,-1"},
                   {"00000000", "00000000", "00000000", "00000000", "00000001"}},
        // An outline rectangle two cells wide with pen 1 is all edge.
        StrokeCase{"NarrowOutlineIsFilled",
                   {"--tool", "Rectangle", "--pen", "1"},
                   {"2,0", "3,4"},
                   {"00110000", "00110000", "00110000", "00110000", "00110000"}},
        StrokeCase{"OutlineRectangle",
                   {"--tool", "Rectangle", "--pen", "1"},
                   {"1,0", "5,3"},
                   {"01111100", "01000100", "01000100", "01111100", "00000000"}},
        // A figure wider than the slice keeps the previous step's figure.
        StrokeCase{"FigureWiderThanTheSlice",
                   {"--tool", "Solid Rectangle", "--pen", "1"},
                   {"0,0", "2,1", "8,1"},
                   {"11100000", "11100000", "00000000", "00000000", "00000000"}},
        // A first step already too wide leaves the slice as it was.
        StrokeCase{"FirstStepTooWide",
                   {"--tool", "Point", "--pen", "9"},
                   {"3,3"},
                   {"00000000", "00000000", "00000000", "00000000", "00000000"}},
        StrokeCase{"SelectDrawsNothing",
                   {"--tool", "Select", "--pen", "1"},
                   {"0,0", "7,4"},
                   {"00000000", "00000000", "00000000", "00000000", "00000000"}},
        // Shallow line: run start floor(t * 2/6 + 0.5).
        StrokeCase{"ShallowLine",
                   {"--tool", "Line", "--pen", "1"},
                   {"0,0", "6,2"},
                   {"11000000", "00111000", "00000110", "00000000", "00000000"}},
        // Steep line, ends ordered by y: column floor(t / 2 + 2 + 0.5) = 2, 3, 3, 4, 4.
        StrokeCase{"SteepLine",
                   {"--tool", "Line", "--pen", "1"},
                   {"4,4", "2,0"},
                   {"00100000", "00010000", "00010000", "00001000", "00001000"}},
        // A horizontal line with a pen of 3 pixels is 3 rows thick.
        StrokeCase{"ThickLine",
                   {"--tool", "Line", "--pen", "3"},
                   {"1,2", "5,2"},
                   {"00000000", "01111100", "01111100", "01111100", "00000000"}},
        // Solid ellipse in a 7 x 5 box of square cells, radii 3.5 and 2.5:
        // row 0 (yc = 2) half-width 3.5 * 0.6 = 2.1, first cell floor(1.4 + 0.5) = 1;
        // row 1 (yc = 1) half-width 3.21, first cell 0.
        StrokeCase{"SolidEllipse",
                   {"--tool", "Solid Ellipse", "--pen", "1"},
                   {"0,0", "6,4"},
                   {"01111100", "11111110", "11111110", "11111110", "01111100"}},
        // Outline ellipse, inner radii 2.5 and 1.5: row 1 inner half-width
        // 1.86 ends the run at floor(3.5 - 1.86 + 0.5) = 2; row 2 at 1.
        StrokeCase{"OutlineEllipse",
                   {"--tool", "Ellipse", "--pen", "1"},
                   {"0,0", "6,4"},
                   {"01111100", "11000110", "10000010", "11000110", "01111100"}}),
    [](const ::testing::TestParamInfo<StrokeCase>& info) { return info.param.name; });

class DrawOptions : public ToolTest {};

// 600 x 300 dpi cells (42.3 x 84.7 microns): a 170-micron pen is 4 cells
// along x and 2 along y, its left floor(3 / 2) = 1 before the cell.
TEST_F(DrawOptions, PenInMicronsFollowsTheCellSizes) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "8", "4", "1", "--dpi", "600", "300", "400"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "--pen", "170", "--microns", "--material",
        "1", "3,1"});
    EXPECT_EQ(Dump(unit, 0),
              (std::vector<std::string>{"00000000", "00111100", "00111100", "00000000"}));
}

// The stroke is repeated on the other slices; the rubber band leaves only
// the last figure there too.
TEST_F(DrawOptions, MultisliceRepeatsTheStroke) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "4", "3", "4"});
    Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "--pen", "1", "--material", "2",
        "--slices", "0,3", "0,0", "3,2", "1,1"});
    const std::vector<std::string> drawn = {"2200", "2200", "0000"};
    EXPECT_EQ(Dump(unit, 0), drawn);
    EXPECT_EQ(Dump(unit, 1), drawn);
    EXPECT_EQ(Dump(unit, 2), (std::vector<std::string>{"0000", "0000", "0000"}));
    EXPECT_EQ(Dump(unit, 3), drawn);
}

// The point tool's trail goes to the other slices whole.
TEST_F(DrawOptions, MultisliceRepeatsATrail) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "4", "2", "2"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "--pen", "1", "--slices", "1", "0,0",
        "3,1"});
    EXPECT_EQ(Dump(unit, 1), (std::vector<std::string>{"1000", "0001"}));
}

// The stored drawing material is used without --material; --draw-with
// changes it for the run.
TEST_F(DrawOptions, DrawsWithTheRunsMaterial) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "3", "1", "1"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "0,0"});
    Ok({"--draw-with", "3", "draw", unit, "--slice", "0", "--tool", "Point", "2,0"});
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"103"}));
}

// Without options a stroke takes the stored pen and material.
TEST_F(DrawOptions, StoredDrawingSettingsApply) {
    std::ofstream(Path("ini/ZMdesign.ini"))
        << "[Configuration\\Draw]\r\nDraw With=Support\r\nPen Width=3\r\n";
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "5", "4", "1"});
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "2,1"});
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"02220", "02220", "02220", "00000"}));
}

TEST_F(DrawOptions, BadStrokesAreRefused) {
    const std::string unit = Path("u.zmu");
    Ok({"new", unit, "--models", "2", "--size", "3", "3", "1"});
    const std::vector<std::vector<std::string>> bad = {
        {"draw", unit, "--slice", "0", "--tool", "Brush", "0,0"},
        {"draw", unit, "--slice", "1", "--tool", "Point", "0,0"},
        {"draw", unit, "--slice", "0", "--tool", "Point", "--material", "4", "0,0"},
        {"draw", unit, "--slice", "0", "--tool", "Point", "0;0"},
        {"draw", unit, "--slice", "0", "--tool", "Point"},
    };
    for (const auto& args : bad) {
        const auto r = Zmd(args);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(r.Lines().size(), 1u) << r.output;
        EXPECT_EQ(r.output.rfind("zmd_tool: ", 0), 0u) << r.output;
    }
    EXPECT_EQ(Dump(unit, 0), (std::vector<std::string>{"000", "000", "000"}));
}

} // namespace draw_tools_test
