// The shell library's worked examples, one row each: a name, what to
// compute, and the answer worked out beforehand.
#include "ShellCore/Sector.h"
#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"
#include "ShellCore/ZStack.h"
#include "ShellJobs.h"
#include "SimpleShellModel.h"
#include "SliceQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace worked_examples_test {

using namespace ShellLib;

namespace {

template <class T> std::string Join(const std::vector<T>& values) {
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? " " : "") << values[i];
    return out.str();
}

// GetEllipseSegments fills a buffer that the caller must size: one int for each row from 0 to ry.
// A radius of 0 still needs one entry, and radius 2 gives three, "2 2 1".
std::string SegmentText(int rx, int ry) {
    std::vector<int> out(ry + 1);
    ShellManager::GetEllipseSegments(rx, ry, out.data());
    return Join(out);
}

// The flag is part of the text because the thickness alone doesn't tell the cases apart: towards 2
// and towards 0 both give 0.3 0.3 0.25, the first undefined, the second defined.
std::string Thickness(int a, int n, int b) {
    const ShellJob job = ShellTest::OverrideJob();
    Point3D<float> t;
    bool defined = false;
    job.GetShellThickness(a, n, b, t, defined);
    std::ostringstream out;
    out.precision(3);
    out << t.x << " " << t.y << " " << t.z << (defined ? " defined" : " undefined");
    return out.str();
}

// Marks all go in before the first advance, so their heights count from the starting position. The
// distance is read once before moving too, so n advances give n + 1 numbers: {3} with 8 advances
// falls from 3 to 0, then rises to 5.
std::string ZStack16Script(std::vector<int> marks, int advances) {
    ZStack16 cell;
    cell.Init();
    for (int h : marks)
        cell.MarkHeight(h);
    std::vector<int> seen{cell.GetDist()};
    for (int i = 0; i < advances; ++i) {
        cell.Advance();
        seen.push_back(cell.GetDist());
    }
    return Join(seen);
}

std::string Compress(std::vector<uint8_t> bitmap) {
    std::vector<uint8_t> out(bitmap.size());
    int written = 0;
    if (!SliceQueue::CompressRLE(bitmap.data(), out.data(), int(bitmap.size()), written))
        return "no";
    // The cast to int keeps bytes from printing as characters, and hex adds no leading zero, so
    // 0x01 reads "1".
    std::ostringstream text;
    for (int i = 0; i < written; ++i)
        text << (i ? " " : "") << std::hex << int(out[i]);
    return text.str();
}

std::string Expand(std::vector<uint8_t> codes) {
    // The 0xEE filling makes an unwritten byte show as "ee"; a zeroed buffer would hide it behind
    // an expected 0.
    std::vector<uint8_t> out(4, 0xEE);
    int bytes = 0;
    SliceQueue::UnCompressRLE(codes.data(), out.data(), int(codes.size()), 4, bytes);
    std::ostringstream text;
    text << std::hex << int(out[0]) << " " << int(out[1]) << std::dec << " bytes " << bytes;
    return text.str();
}

std::string Steps(int a, int pairs, std::vector<int> uniform) {
    const Point3D<int> s = SimpleShellModel::LookupStep(a, pairs, uniform.data());
    // The z step just looked up, not the uniform one, goes into the choice of method. The last
    // number is the enum's value: 1 for Z16, 2 for Z32, 3 for Z64, 4 for RL.
    return Join(std::vector<int>{s.x, s.y, s.z, int(SimpleShellModel::CalcZStackMethod(a, s.z))});
}

std::string OneShellSetUp() {
    ShellManager manager(600, 600, 1200);
    ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    // At 600 dots per inch 0.3 mm is 7.09 pixels, giving the radii 7 7; at 1200, 0.1 mm is 4.72
    // layers, giving 5.
    job.m_Entries[0].m_Layers[0].m_Thickness = {0.3f, 0.3f, 0.1f};
    SimpleShellModel model(&manager, job, 32, 4, 20, nullptr);
    model.PrepareSlice(0);
    const auto& spec = model.GetStackList(0)[0];
    const auto* table = model.GetRadiusTable(0, 0, 0);
    // Row 0 isn't counted, and the bound keeps the index rows + 1 at 255 or below. Here 4 rows
    // follow row 0, five in all, one for each of the 5 z pixels.
    int rows = 0;
    while (rows < 255 && table->m_Rows[rows + 1].m_nRx + table->m_Rows[rows + 1].m_nRy > 0)
        ++rows;
    return Join(std::vector<int>{model.GetShellLayer(0, 0, 0).m_nZPixels, spec.m_nStepX,
                                 spec.m_nStepY, spec.m_nStepZ, int(spec.m_Method), rows,
                                 table->m_Rows[0].m_nRx, table->m_Rows[0].m_nRy});
}

std::string FirstAcceptedPut() {
    ShellManager manager(600, 600, 1200);
    ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    job.m_Entries[0].m_Layers[0].m_Thickness = {0.1f, 0.1f, 0.0635f}; // z = 3 layers
    ShellModel model(&manager, job, 32, 4, 40, false);
    model.PrepareSlice(10);
    std::vector<uint32_t> layer(4, 0);
    // With 10 prepared and a shell 3 layers deep, slices 0 to 6 are refused and 7 = 10 - 3 is the
    // first taken. The slices are blank, so the index is what varies between tries.
    for (int t = 0; t < 20; ++t)
        if (model.PutModelSlice(t, 0, layer.data()))
            return std::to_string(t);
    return "none";
}

TEST(WorkedExamplesTest, AnswersOfTheDesign) {
    struct Row {
        const char* name;
        std::function<std::string()> compute;
        std::string expected;
    } rows[] = {
        {"segments_of_a_point", [] { return SegmentText(0, 0); }, "0"},
        {"segments_of_radius_2", [] { return SegmentText(2, 2); }, "2 2 1"},
        {"thickness_towards_named_support", [] { return Thickness(0, 1, 1); },
         "0.5 0.5 0.3 defined"},
        {"thickness_towards_unnamed", [] { return Thickness(0, 1, 2); }, "0.3 0.3 0.25 undefined"},
        {"thickness_towards_empty_space", [] { return Thickness(0, 1, 0); },
         "0.3 0.3 0.25 defined"},
        {"fresh_z16_cell",
         [] {
             ZStack16 c;
             c.Init();
             return std::to_string(c.m_Value);
         },
         "39168"},
        {"mark_3_then_advance", [] { return ZStack16Script({3}, 8); }, "3 2 1 0 1 2 3 4 5"},
        {"mark_behind_2", [] { return ZStack16Script({-2}, 1); }, "2 3"},
        {"mark_here",
         [] {
             return ZStack16Script({4, 0}, 0);
         },
         "0"},
        {"method_8_1", [] { return std::to_string(int(SimpleShellModel::CalcZStackMethod(8, 1))); },
         "1"},
        {"method_53_1",
         [] { return std::to_string(int(SimpleShellModel::CalcZStackMethod(53, 1))); }, "4"},
        {"method_40_2",
         [] { return std::to_string(int(SimpleShellModel::CalcZStackMethod(40, 2))); }, "2"},
        {"zero_bitmap_codes", [] { return Compress(std::vector<uint8_t>(16, 0)); }, "7f 1"},
        {"alternating_bits_stay_raw", [] { return Compress(std::vector<uint8_t>(16, 0x55)); },
         "no"},
        {"expand_eight_ones_eight_zeros",
         [] {
             // A code's high bit is the pixel value and its low seven bits the run length: 0x88 is
             // eight ones and 0x08 eight zeros. The zero bitmap above needs two codes because its
             // 128 pixels exceed one run: 127 + 1.
             return Expand({0x88, 0x08});
         },
         "ff 0 bytes 2"},
        {"two_bytes_do_not_pay",
         [] {
             // These two bytes would need two codes, 88 and 08, which saves nothing over the
             // bitmap itself, so compression is refused.
             return Compress({0xFF, 0x00});
         },
         "no"},
        {"one_shell_set_up", OneShellSetUp, "5 1 1 1 1 4 7 7"},
        {"steps_z_pixels_30",
         [] {
             return Steps(30, 1, {1, 1, 2});
         },
         "2 1 2 2"},
        {"steps_z_pixels_106",
         [] {
             return Steps(106, 1, {1, 1, 1});
         },
         "2 2 3 3"},
        {"first_put_after_prepare_10", FirstAcceptedPut, "7"},
        {"sector_right", [] { return std::to_string(GetSector(0, 1)); }, "0"},
        {"sector_down", [] { return std::to_string(GetSector(1, 0)); }, "64"},
        {"sector_left", [] { return std::to_string(GetSector(0, -1)); }, "128"},
        {"sector_up", [] { return std::to_string(GetSector(-1, 0)); }, "192"},
        {"sector_none", [] { return std::to_string(GetSector(0, 0)); }, "0"},
    };
    // The answers are computed here, not while the table is built, and EXPECT_EQ lets the
    // remaining rows run after one fails.
    for (const Row& row : rows)
        EXPECT_EQ(row.compute(), row.expected) << row.name;
}

} // namespace

} // namespace worked_examples_test
