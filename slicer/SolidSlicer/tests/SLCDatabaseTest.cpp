/*
 * Checks reading layered contour files into SLCDatabase and the queries made on the result:
 * bounds, transforms, layer lookup, areas, band volumes, the contour walk and Z-buffer fills. Most
 * tests describe a small model as a File, let the slcfixture helpers turn it into bytes, and pass
 * those through Read, which writes them to a temporary file and reads that into a new database.
 * Refused input is built the same way and then damaged, or put together field by field. The last
 * test cuts a cube from an STL mesh and compares the rasters with those of the same cube read as
 * contours. The cancel flag is shared by the process, so a test that sets it has to restore it.
 */
#include "SolidSlicer/SLCDatabase.h"
#include "ContourList.h"
#include "ContourWalker.h"
#include "MeshFixtures.h"
#include "Raster.h"
#include "RasterEdge.h"
#include "SlcWriter.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/ProcessState.h"
#include "TriangleZIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace slc_database_test {

namespace {

using slcfixture::File;
using slcfixture::Layer;
using slcfixture::Rectangle;

// Layers of one rectangle each, at heights z0, z0 + t, ...
File Stack(int count, float z0, float t, slcfixture::Polygon shape) {
    File f;
    // One sampling table entry, with the thickness as its second value; the reader takes the layer
    // thickness from the table, not from the spacing of the layers.
    f.table = {{0, t, 0, 0}};
    for (int i = 0; i < count; ++i)
        f.layers.push_back({z0 + i * t, {shape}});
    return f;
}

// Holds the database together with the directory its file lives in. Members are destroyed in
// reverse order, so the database goes before the directory. The tests look at ok before using
// layers, because a refused file leaves none.
struct Read {
    fixtures::TempDir dir;
    SLCDatabase db{-1};
    bool ok = false;
    explicit Read(const std::string& bytes) {
        ok = db.ReadSlcFile(fixtures::WriteFile(dir.Path("model.slc"), bytes).c_str());
    }
};

// Restores the process-wide cancel flag whatever a test does with it.
struct CancelGuard {
    // Runs on a failed ASSERT and on an exception as well, so a cancel request cannot leak into
    // the tests that follow.
    ~CancelGuard() { SetCancel(false); }
};

// The unary plus hands EXPECT_EQ a copied value. The macro takes its arguments by reference, and a
// field of a packed record could not be bound to one.
TEST(SLCDatabase, LayoutMatchesTheSharedRecord) {
    SLCDatabase db(7);
    EXPECT_EQ(+db.m_ModelId, 7);
    EXPECT_EQ(+db.m_Current, -1);
    EXPECT_EQ(+db.m_ZStep, 0);
    EXPECT_EQ(+db.m_pWalker, nullptr);
    EXPECT_EQ(db.LayerCount(), 0);
    EXPECT_STREQ(db.ReadError(), "");
}

// One header text with the unit and the six extents the reader should find in it, in the order min
// x, max x, min y, max y, min z, max z.
struct HeaderCase {
    const char* name;
    const char* header;
    bool inch;
    float extents[6]; // before the unit conversion
};

// Extents are read as numbers joined by commas: "0,1 0,2 0,3" ends after 0 and 1 because a blank
// follows instead of a comma, and the other four stay 0. Without the keyword all six stay 0
// although the rectangle reaches 1, so reading does not derive them from the contours.
TEST(SLCDatabase, HeaderKeywordsInAnyCase) {
    const HeaderCase cases[] = {
        {"inch_and_extents",
         "-SLCVER 2.0 -UNIT INCH -EXTENTS 0,1,0,2,0,3",
         true,
         {0, 1, 0, 2, 0, 3}},
        {"lower_case", "-slcver 2.0 -unit inch -extents 1,2,3,4,5,6", true, {1, 2, 3, 4, 5, 6}},
        {"millimetres", "-UNIT MM -EXTENTS -1.5,2.5,0,1e1,0,3", false, {-1.5f, 2.5f, 0, 10, 0, 3}},
        {"no_unit_keyword", "-TYPE INCH -EXTENTS 0,1,0,2,0,3", false, {0, 1, 0, 2, 0, 3}},
        {"pairs_with_blanks_stop_early",
         "-UNIT MM -EXTENTS 0,1 0,2 0,3",
         false,
         {0, 1, 0, 0, 0, 0}},
        {"no_extents", "-UNIT MM", false, {0, 0, 0, 0, 0, 0}},
        {"blanks_after_commas", "-EXTENTS  4, 5, 6, 7, 8, 9", false, {4, 5, 6, 7, 8, 9}},
        // The unit is the word after the keyword, not any INCH further on.
        {"inch_in_a_part_name",
         "-UNIT MM -PARTNAME INCHWORM -EXTENTS 0,1,0,2,0,3",
         false,
         {0, 1, 0, 2, 0, 3}},
        {"inch_in_the_type_after_the_unit", "-UNIT MM -TYPE INCHED", false, {0, 0, 0, 0, 0, 0}},
        {"inches", "-UNIT  INCHES -EXTENTS 0,1,0,2,0,3", true, {0, 1, 0, 2, 0, 3}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        File f = Stack(1, 0.5f, 0.5f, Rectangle(0, 0, 1, 1));
        f.header = c.header;
        Read r(slcfixture::Bytes(f));
        ASSERT_TRUE(r.ok) << r.db.ReadError();
        EXPECT_EQ(+r.db.m_IsInch, c.inch ? 1 : 0);
        // Kept in float so that the product rounds as a float conversion does; the comparison
        // below is exact.
        const float scale = c.inch ? 25.4f : 1.0f;
        const float got[6] = {+r.db.m_MinX, +r.db.m_MaxX, +r.db.m_MinY,
                              +r.db.m_MaxY, +r.db.m_MinZ, +r.db.m_MaxZ};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.extents[i] * scale) << "extent " << i;
    }
}

TEST(SLCDatabase, InchFilesAreConvertedToMillimetres) {
    File f = Stack(2, 0.5f, 0.25f, Rectangle(1, 2, 3, 4));
    f.header = "-UNIT INCH";
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok) << r.db.ReadError();
    EXPECT_EQ(+r.db.m_LayerThickness, 0.25f * 25.4f);
    // Layer 1 lies at 0.5 + 0.25 = 0.75 inch. Height, thickness and points must all be scaled, or
    // the model would be stretched along one axis.
    EXPECT_EQ(r.db.Layer(1)->m_Z, 0.75f * 25.4f);
    const Contour& c = *r.db.Layer(0)->m_pContours->At(0);
    EXPECT_EQ(c.m_pPoints[0].x, 1 * 25.4f);
    EXPECT_EQ(c.m_pPoints[2].y, 4 * 25.4f);
}

TEST(SLCDatabase, ContourRecordsAndCounts) {
    File f;
    f.table = {{0, 0.2f, 0, 0}, {1, 0.1f, 0, 0}}; // the last entry's thickness counts
    // The first layer has a square and an empty contour, the second has no contours at all; both
    // kinds of emptiness are legal.
    f.layers = {{0.1f, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}}}, {0.2f, {}}};
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok) << r.db.ReadError();
    EXPECT_EQ(+r.db.m_LayerThickness, 0.1f);
    ASSERT_EQ(r.db.LayerCount(), 2);
    EXPECT_EQ(+r.db.m_ContourCount, 2);
    // The square is written as four corners plus the repeated first one, 5 points, and the empty
    // contour as a single point.
    EXPECT_EQ(+r.db.m_PointCount, 5 + 1); // closing points counted, not stored
    const ContourList& list = *r.db.Layer(0)->m_pContours;
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->m_nCount, 4);
    EXPECT_EQ(list.At(1)->m_nCount, 0); // a one-point record is an empty contour
    // Starts at a wrong value to show that GetEdges sets the count to 0 itself when it returns
    // null.
    uint32_t count = 99;
    EXPECT_EQ(r.db.Layer(1)->GetEdges(count), nullptr);
    EXPECT_EQ(count, 0u);
    std::unique_ptr<RasterEdge[]> edges = r.db.Layer(0)->GetEdges(count);
    ASSERT_EQ(count, 4u);
    // The fourth edge runs from (0,1) back to (0,0): GetEdges closes the loop although the closing
    // point is not stored. The empty contour adds no edge.
    EXPECT_EQ(edges[3].x0, 0);
    EXPECT_EQ(edges[3].y0, 1);
    EXPECT_EQ(edges[3].x1, 0);
    EXPECT_EQ(edges[3].y1, 0);
}

// The end of the file right after a complete layer counts as the end of the model, with the same
// layers and point count as when the terminator is there.
TEST(SLCDatabase, TerminatorRecordIsOptional) {
    File f = Stack(3, 0.1f, 0.1f, Rectangle(0, 0, 2, 1));
    Read with(slcfixture::Bytes(f));
    f.terminator = false;
    Read without(slcfixture::Bytes(f));
    ASSERT_TRUE(with.ok) << with.db.ReadError();
    ASSERT_TRUE(without.ok) << without.db.ReadError();
    ASSERT_EQ(with.db.LayerCount(), 3);
    ASSERT_EQ(without.db.LayerCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(with.db.Layer(i)->m_Z, without.db.Layer(i)->m_Z);
    EXPECT_EQ(+with.db.m_PointCount, +without.db.m_PointCount);
}

// The bytes come from a function so that a row's file is built when its turn comes; the largest
// takes over 8 MiB.
struct BadFile {
    const char* name;
    std::function<std::string()> bytes;
    const char* reason; // a word of the reason given
};

// A file that reads without error, for rows that damage one thing in it. It ends with the
// eight-byte terminator, which some rows cut off by size.
std::string Good() {
    return slcfixture::Bytes(Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1)));
}

// Each row damages one aspect and names a word of the expected reason, so that a file refused for
// some other cause does not pass unnoticed.
TEST(SLCDatabase, HostileAndBrokenFilesAreRefusedWithAReason) {
    using slcfixture::Put;
    const BadFile cases[] = {
        {"2047_bytes_with_a_whole_header",
         [] {
             // One byte short of the 2048 the header takes. The end marker is present, so it is
             // the length that must be noticed.
             std::string b(2047, ' ');
             std::memcpy(&b[100], "\r\n\x1A", 3);
             return b;
         },
         "header"},
        {"no_marker", [] { return std::string(4096, ' '); }, "header"},
        {"marker_after_a_zero_byte",
         [] {
             std::string b = Good();
             // The header text ends at the zero byte, so the marker behind it must not be found.
             b[10] = '\0';
             return b;
         },
         "header"},
        {"ends_inside_the_reserved_bytes", [] { return Good().substr(0, 2100); }, "header"},
        {"ends_inside_the_sampling_table",
         [] {
             File f;
             f.table = {{0, 0.1f, 0, 0}, {0, 0.1f, 0, 0}};
             // 2048 header bytes, 256 reserved, one for the entry count, then 20 of the 32 bytes
             // that two entries of four floats need.
             return slcfixture::Prologue(f).substr(0, 2048 + 256 + 1 + 20);
         },
         "table"},
        {"last_thickness_zero",
         [] {
             File f = Stack(1, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             // The first entry is usable, but the last one decides the thickness.
             f.table = {{0, 0.1f, 0, 0}, {0, 0, 0, 0}};
             return slcfixture::Bytes(f);
         },
         "thickness"},
        {"no_sampling_table",
         [] {
             File f = Stack(1, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             f.table.clear();
             return slcfixture::Bytes(f);
         },
         "thickness"},
        {"terminator_first",
         [] {
             File f;
             return slcfixture::Bytes(f);
         },
         "no layers"},
        {"nothing_after_the_table",
         [] {
             File f;
             f.terminator = false;
             return slcfixture::Bytes(f);
         },
         "no layers"},
        {"point_count_zero",
         [] {
             File f;
             std::string b = slcfixture::Prologue(f);
             Put<float>(b, 0.1f);
             Put<uint32_t>(b, 1);
             Put<uint32_t>(b, 0); // points
             Put<uint32_t>(b, 0); // gaps
             // Padding, so that the file does not simply end after the counts and the zero point
             // count itself has to be refused.
             b.append(64, '\0');
             return b;
         },
         "no points"},
        {"point_count_past_the_end",
         [] {
             File f;
             std::string b = slcfixture::Prologue(f);
             Put<float>(b, 0.1f);
             Put<uint32_t>(b, 1);
             // At eight bytes a point this count asks for almost 32 GiB while 64 bytes follow. It
             // has to be checked against the bytes left before memory is reserved for it.
             Put<uint32_t>(b, 0xFFFFFFF0u);
             Put<uint32_t>(b, 0);
             b.append(64, '\0');
             return b;
         },
         "points"},
        {"contour_count_past_the_end",
         [] {
             File f;
             std::string b = slcfixture::Prologue(f);
             Put<float>(b, 0.1f);
             // The largest value a signed 32-bit count can hold, so the refusal has to come from
             // the size of the file.
             Put<uint32_t>(b, 0x7FFFFFFFu);
             b.append(64, '\0');
             return b;
         },
         "contours"},
        {"ends_inside_a_contour",
         [] {
             std::string b = Good();
             // Eight bytes are the terminator; the other 20 are two and a half points, so the cut
             // falls inside a coordinate pair.
             return b.substr(0, b.size() - 8 - 20); // no terminator, a cut point list
         },
         "points"},
        {"ends_between_contours",
         [] {
             File f;
             std::string b = slcfixture::Prologue(f);
             Put<float>(b, 0.1f);
             // Two contours are announced and one is written. The reason counts contours from 0,
             // hence "contour 1".
             Put<uint32_t>(b, 2);
             slcfixture::PutContour(b, Rectangle(0, 0, 1, 1));
             return b;
         },
         "contour 1"},
        {"ends_inside_a_layer_record",
         [] {
             std::string b = Good();
             b.resize(b.size() - 8);
             Put<float>(b, 0.3f); // a height without its contour count
             return b;
         },
         "record"},
        // The database takes its first layer as the lowest: layers out of
        // order would be sliced wrong without a word.
        {"top_layer_first",
         [] {
             File f = Stack(4, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             std::reverse(f.layers.begin(), f.layers.end());
             return slcfixture::Bytes(f);
         },
         "not above"},
        {"shuffled_layers",
         [] {
             File f = Stack(6, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             // Heights become 0.1, 0.5, 0.3, 0.4, 0.2, 0.6. Layer 1 still rises, and layer 2 at
             // 0.3 is the first that does not.
             std::swap(f.layers[1], f.layers[4]);
             return slcfixture::Bytes(f);
         },
         "layer 2 is not above"},
        {"two_layers_at_one_height",
         [] {
             File f = Stack(3, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             // Equal heights are refused too: the order has to rise strictly.
             f.layers[2].z = f.layers[1].z;
             return slcfixture::Bytes(f);
         },
         "not above"},
        {"empty_first_layer_far_up",
         [] {
             File f = Stack(3, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             // A layer without contours still has its height checked.
             f.layers.insert(f.layers.begin(), Layer{1e10f, {}});
             return slcfixture::Bytes(f);
         },
         "height out of range"},
        {"height_not_a_number",
         [] {
             File f = Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             // NaN compares false with everything, so a test for "lower than or equal to the
             // previous layer" alone would let it through.
             f.layers[1].z = std::nanf("");
             return slcfixture::Bytes(f);
         },
         "height out of range"},
        {"point_far_away",
         [] {
             File f = Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             f.layers[1].contours[0][2] = {3e9f, 1};
             return slcfixture::Bytes(f);
         },
         "point out of range"},
        {"point_infinite",
         [] {
             File f = Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             f.layers[0].contours[0][1] = {1, INFINITY};
             return slcfixture::Bytes(f);
         },
         "point out of range"},
        {"inch_heights_beyond_range_once_converted",
         [] {
             // 50000 inches are 1270000 mm after conversion, and that is the height this row is
             // about.
             File f = Stack(2, 50000.0f, 0.1f, Rectangle(0, 0, 1, 1));
             f.header = "-UNIT INCH";
             return slcfixture::Bytes(f);
         },
         "height out of range"},
        {"extents_out_of_range",
         [] {
             File f = Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             f.header = "-UNIT MM -EXTENTS 0,1,0,1,0,1e30";
             return slcfixture::Bytes(f);
         },
         "extents"},
        {"thickness_out_of_range",
         [] {
             File f = Stack(2, 0.1f, 0.1f, Rectangle(0, 0, 1, 1));
             f.table = {{0, 1e20f, 0, 0}};
             return slcfixture::Bytes(f);
         },
         "thickness"},
        // Empty layer records cost 8 bytes each in the file and a few dozen in
        // memory: beyond a million of them the file is refused before any
        // layer is made.
        {"more_layers_than_a_model_has",
         [] {
             File f;
             std::string b = slcfixture::Prologue(f);
             // Runs to 2^20 inclusive and so writes 1048577 records, one over the limit.
             for (uint32_t i = 0; i <= (1u << 20); ++i) {
                 // Heights must keep rising or the order check would answer first. Near 1048
                 // neighbouring floats are about 0.0001 apart, so steps of 0.001 stay distinct.
                 Put<float>(b, 0.001f * float(i + 1));
                 Put<uint32_t>(b, 0);
             }
             return b;
         },
         "more than 1048576 layers"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        Read r(c.bytes());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::strstr(r.db.ReadError(), c.reason), nullptr) << r.db.ReadError();
        // Nothing of a refused file may remain, even when the error comes late: the shuffled row
        // has two acceptable layers before the one that is refused.
        EXPECT_EQ(r.db.LayerCount(), 0);
        EXPECT_EQ(+r.db.m_ContourCount, 0);
        EXPECT_EQ(+r.db.m_LayerThickness, 0);
    }
}

// A contour count that does not fit a list, in a file large enough to seem
// to hold it (a sparse file of 32 GiB of zeros): refused, never a crash.
TEST(SLCDatabase, ContourCountBeyondAListIsRefused) {
    File f;
    f.table = {{0, 0.1f, 0, 0}};
    std::string bytes = slcfixture::Prologue(f);
    slcfixture::Put(bytes, 0.1f);
    // 2^31, one more than a signed 32-bit count can hold.
    slcfixture::Put(bytes, uint32_t(0x80000000u));
    slcfixture::Put(bytes, uint32_t(3)); // a first contour of three points
    slcfixture::Put(bytes, uint32_t(0));
    fixtures::TempDir dir;
    const std::string path = fixtures::WriteFile(dir.Path("huge.slc"), bytes);
    std::error_code error;
    // A contour takes at least 16 bytes, two counts and one point, so 2^31 of them need 2^35
    // bytes. The file is made slightly longer, which leaves the size check alone unable to refuse
    // it.
    std::filesystem::resize_file(path, (uintmax_t(1) << 35) + 4096, error);
    if (error)
        GTEST_SKIP() << "no sparse file here: " << error.message();
    SLCDatabase db(-1);
    EXPECT_FALSE(db.ReadSlcFile(path.c_str()));
    EXPECT_NE(std::strstr(db.ReadError(), "contours"), nullptr) << db.ReadError();
    EXPECT_EQ(db.LayerCount(), 0);
}

TEST(SLCDatabase, MissingFileIsRefused) {
    SLCDatabase db(-1);
    EXPECT_FALSE(db.ReadSlcFile("/nonexistent/model.slc"));
    EXPECT_NE(std::strstr(db.ReadError(), "cannot open"), nullptr);
    // A null path is answered with false, like a file that cannot be opened.
    EXPECT_FALSE(db.ReadSlcFile(nullptr));
}

TEST(SLCDatabase, CancelDuringReadingThrowsAndKeepsTheDatabase) {
    CancelGuard guard;
    fixtures::TempDir dir;
    const std::string path = fixtures::WriteFile(dir.Path("m.slc"), Good());
    SLCDatabase db(3);
    // Set before the call, so even this file of two layers must reach a check of the flag.
    // Cancelling is reported by a thrown text and not by a false result.
    SetCancel(true);
    // EXPECT_THROW checks only the type. The inner handler compares the text and rethrows so that
    // the macro still sees the exception.
    EXPECT_THROW(
        {
            try {
                db.ReadSlcFile(path.c_str());
            } catch (const char* text) {
                EXPECT_STREQ(text, "Cancel");
                throw;
            }
        },
        const char*);
    EXPECT_EQ(db.LayerCount(), 0);
}

TEST(SLCDatabase, BoundsTransformsAndExtents) {
    File f = Stack(3, 1.0f, 0.5f, Rectangle(-1, 2, 3, 5));
    f.header = "-UNIT MM -EXTENTS 0,1,0,1,0,1";
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok);
    double b[6];
    r.db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    // The upper z bound is the top layer's height plus one thickness, 2.0 + 0.5, since a layer is
    // material that extends upwards from its height.
    const double expected[6] = {-1, 3, 2, 5, 1.0, 2.0 + 0.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(b[i], expected[i]) << i;
    // GetBounds also stores what it finds, replacing the extents of 0 to 1 given in the header.
    EXPECT_EQ(+r.db.m_MaxZ, 2.5f);

    float m[16] = {};
    // The matrix is row by row with the shift in the fourth column: x' = 2x + 10, y' = 3y - 1, z'
    // = 0.5z + 4. So x from -1 to 3 becomes 8 to 16, and z from 1 to 2.5 becomes 4.5 to 5.25.
    m[0] = 2, m[3] = 10, m[5] = 3, m[7] = -1, m[10] = 0.5f, m[11] = 4, m[15] = 1;
    double t[6];
    r.db.GetTransformedExtents(t[0], t[1], t[2], t[3], t[4], t[5], m);
    const double mapped[6] = {8, 16, 5, 14, 4.5, 5.25};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(t[i], mapped[i]) << i;
    EXPECT_EQ(+r.db.m_MinX, -1.0f); // unchanged

    r.db.Transform(m);
    EXPECT_EQ(+r.db.m_MinX, 8.0f);
    // The thickness takes the z scale but not the shift: 0.5 x 0.5. Layer heights take both.
    EXPECT_EQ(+r.db.m_LayerThickness, 0.25f);
    EXPECT_EQ(r.db.Layer(1)->m_Z, 1.5f * 0.5f + 4);
    const Contour& c = *r.db.Layer(2)->m_pContours->At(0);
    EXPECT_EQ(c.m_pPoints[2].x, 3 * 2 + 10.0f);
    EXPECT_EQ(c.m_pPoints[2].y, 5 * 3 - 1.0f);
}

TEST(SLCDatabase, BoundsOfAnEmptyDatabase) {
    SLCDatabase db(-1);
    double b[6];
    db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    // Without layers the box stays inverted, minimum above maximum; callers can tell it from a
    // real one by that.
    EXPECT_EQ(b[0], 1e16);
    EXPECT_EQ(b[5], -1e16);
    double z = 5;
    EXPECT_EQ(db.GetFirstLayer(z), nullptr);
    EXPECT_FALSE(db.FindLayer(1.0f));
    SliceSegments s;
    EXPECT_FALSE(db.TakeLayerContours(1.0f, &s));
}

// Layers lie at 1.0, 1.5, 2.0, 2.5 and 3.0. The row for 1.6 depends on its predecessor: layer 2 is
// current and 1.6 is less than a thickness below it, so the lookup stays there instead of moving
// to layer 1. A failed lookup still moves the current layer, to the last or the first one here.
TEST(SLCDatabase, FindLayerWithinAThickness) {
    Read r(slcfixture::Bytes(Stack(5, 1.0f, 0.5f, Rectangle(0, 0, 1, 1))));
    ASSERT_TRUE(r.ok);
    struct Case {
        float z;
        bool found;
        int current;
    };
    // Walked in order: each lookup starts from the layer the previous one left.
    const Case cases[] = {
        {1.0f - 0.3f * 0.5f, true, 0}, // up to a thickness below the current layer
        {2.2f, true, 2},
        {2.0f, true, 2},
        {1.6f, true, 2},
        {3.0f + 0.6f, false, 4}, // beyond the last layer by more than a thickness
        {1.2f, true, 0},
        {0.2f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        EXPECT_EQ(r.db.FindLayer(c.z), c.found);
        EXPECT_EQ(+r.db.m_Current, c.current);
    }
}

TEST(SLCDatabase, TakeLayerContoursCopiesTheLayer) {
    File f = Stack(3, 1.0f, 0.5f, Rectangle(0, 0, 1, 1));
    f.layers[1].contours.push_back(Rectangle(0.25f, 0.25f, 0.75f, 0.75f, true));
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok);
    SliceSegments s;
    ASSERT_TRUE(r.db.TakeLayerContours(1.7f, &s));
    // The copy carries the height that was asked for, not the 1.5 of the layer it came from.
    EXPECT_EQ(s.m_fZ, 1.7f);
    ASSERT_EQ(s.m_pContours->Count(), 2);
    EXPECT_NE(s.m_pContours->At(0), r.db.Layer(1)->m_pContours->At(0)); // a deep copy
    // A hole runs the other way round, so its second point is (0.25, 0.75) and not (0.75, 0.25).
    EXPECT_EQ(s.m_pContours->At(1)->m_pPoints[1].y, 0.75f);
    EXPECT_FALSE(r.db.TakeLayerContours(9.0f, &s));
    // A failed take leaves the height of the earlier one in place.
    EXPECT_EQ(s.m_fZ, 1.7f);
}

TEST(SLCDatabase, LayerAreaTakesHolesOut) {
    File f = Stack(1, 1.0f, 0.5f, Rectangle(0, 0, 4, 4));
    f.layers[0].contours.push_back(Rectangle(1, 1, 3, 3, true));
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.db.Layer(0)->GetArea(), 16.0 - 4.0);
    // Both walls of the ring carry a band: 16 w + 8 w.
    EXPECT_NEAR(r.db.Layer(0)->GetBandMeasure(0.1), (16 + 8) * 0.1, 1e-6);
}

TEST(SLCDatabase, BandVolume) {
    // Ten layers of a 2 x 3 rectangle at 0.5 .. 5.0 mm, thickness 0.5.
    Read r(slcfixture::Bytes(Stack(10, 0.5f, 0.5f, Rectangle(0, 0, 2, 3))));
    ASSERT_TRUE(r.ok);
    double b[6];
    // The returned values are not used; the call is made for the extents it stores, with the top
    // at 5.0 + 0.5 = 5.5.
    r.db.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    const double perimeter = 10, w = 0.1;
    struct Case {
        double low, high, width, expected;
    };
    // From 1.2 to 3.0 the layers at 1.5, 2.0 and 2.5 count: the first with 1.5 - 1.2 = 0.3, the
    // others with 0.5 each. In the last row perimeter times width would be 50, so the limit of
    // twice the area, 12, applies.
    const Case cases[] = {
        {0, 5, 0, 0},                       // no width
        {1, 1.3, w, 0},                     // thinner than a layer
        {0, 5, w, 9 * 0.5 * perimeter * w}, // layers above low and below high
        {1.2, 3.0, w,
         (0.3 + 2 * 0.5) * perimeter * w},   // the first layer weighs what lies above low
        {0, 0, w, 10 * 0.5 * perimeter * w}, // high 0 is the top, 5.5
        {0, 5, 5.0, 9 * 0.5 * 12},           // the band never exceeds twice the area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        EXPECT_NEAR(r.db.GetBandVolume(c.low, c.high, c.width), c.expected, 1e-5);
    }
}

// One step of the walk is one contour. The layer at 1.5 reports 1.5 + 0.5 = 2.0 for its first
// contour and 1.5 for its second, so the heights do not rise steadily and cannot be used to detect
// a new layer.
TEST(SLCDatabase, LayerWalkReportsTheFirstContourOfLaterLayersOneThicknessUp) {
    File f;
    f.table = {{0, 0.5f, 0, 0}};
    f.layers = {{1.0f, {Rectangle(0, 0, 1, 1)}},
                {1.5f, {Rectangle(0, 0, 1, 1), Rectangle(2, 2, 3, 3)}},
                {2.0f, {Rectangle(0, 0, 1, 1)}}};
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok);
    std::vector<double> heights;
    double z = 0;
    for (ContourWalker* w = r.db.GetFirstLayer(z); w; w = r.db.GetNextLayer(z)) {
        ASSERT_NE(w->CurrentContour(), nullptr);
        heights.push_back(z);
    }
    EXPECT_EQ(heights, (std::vector<double>{1.0, 2.0, 1.5, 2.5}));
    // The walker is gone once the walk has returned null, so a pointer kept from an earlier step
    // must not be used afterwards.
    EXPECT_EQ(+r.db.m_pWalker, nullptr);
}

// ---- Z-buffer fills ----

struct Frame {
    int width = 32, height = 16;
    double originX = 0, originY = 0, bottom = 0, pixel = 0.5, t = 0.5;
    // Filled with a value the tests do not expect, so that a cell the fill forgets to write shows
    // up. The size repeats width and height and has to change with them.
    std::vector<uint16_t> cells = std::vector<uint16_t>(32 * 16, 0xABCD);
    // Finds the cell by cutting off fractions: (5, 4) is row 8, column 10, element 266. The point
    // must lie inside the frame, as no range is checked.
    uint16_t At(double x, double y) const {
        return cells[std::size_t((y - originY) / pixel) * width +
                     std::size_t((x - originX) / pixel)];
    }
};

TEST(SLCDatabase, UpperFillOfASingleLayerOfIndexOneLeavesNothing) {
    Read r(slcfixture::Bytes(Stack(1, 0.5f, 0.5f, Rectangle(1, 1, 5, 5))));
    ASSERT_TRUE(r.ok);
    Frame fr;
    // The layer at 0.5 has index 0.5 / 0.5 = 1, and the upper fill stores the index less one,
    // hence 0 under the rectangle as well as around it.
    r.db.FillUpperZBuffer(fr.width, fr.height, 0, 0, 0, 0.5, 0.5, 0.5, fr.cells.data());
    for (uint16_t c : fr.cells)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(+r.db.m_TopIndex, 1);
    EXPECT_EQ(+r.db.m_ZStep, 0.5);
}

TEST(SLCDatabase, UpperAndLowerFillsOfAnOverhang) {
    // A column 1..3 mm square from layer 0, carrying a shelf 1..7 x 1..5 mm
    // from layer 4 to layer 7 (z = index x 0.5).
    File f;
    f.table = {{0, 0.5f, 0, 0}};
    for (int i = 0; i < 8; ++i)
        f.layers.push_back({i * 0.5f, {i < 4 ? Rectangle(1, 1, 3, 3) : Rectangle(1, 1, 7, 5)}});
    Read r(slcfixture::Bytes(f));
    ASSERT_TRUE(r.ok);
    Frame upper, lower;
    r.db.FillUpperZBuffer(32, 16, 0, 0, 0, 0.5, 0.5, 0.5, upper.cells.data());
    r.db.FillLowerZBuffer(32, 16, 0, 0, 0, 0.5, 0.5, 0.5, lower.cells.data());
    // Upper: the highest index over the pixel, less one. Lower: the index of the
    // layer that starts material over the pixel (0 for the first layer).
    struct Probe {
        double x, y;
        uint16_t upper, lower;
    };
    // At (2, 2) the column is solid from layer 0, so the lower value is 0; at (5, 4) the shelf
    // starts at layer 4. The last two points lie outside the part, where both fills give 0, so a
    // lower 0 does not by itself mean material.
    const Probe probes[] = {
        {2, 2, 6, 0}, {5, 4, 6, 4}, {6.8, 1.2, 6, 4}, {8, 2, 0, 0}, {2, 6, 0, 0}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(upper.At(p.x, p.y), p.upper);
        EXPECT_EQ(lower.At(p.x, p.y), p.lower);
    }
    // Volume of every layer but the first: 3 x 4 + 4 x 24, times the thickness.
    EXPECT_DOUBLE_EQ(+r.db.m_Volume, (3 * 4.0 + 4 * 24.0) * 0.5);
    EXPECT_EQ(+r.db.m_TopIndex, 7);
}

// A height of -10 gives -20 steps, which would become 65516 in 16 bits. The index is held at 0
// instead, and the "less one" of the upper fill must not wrap from there either.
TEST(SLCDatabase, LayersBelowTheFrameDoNotWrap) {
    Read r(slcfixture::Bytes(Stack(3, -10.0f, 0.5f, Rectangle(1, 1, 5, 5))));
    ASSERT_TRUE(r.ok);
    Frame fr;
    r.db.FillUpperZBuffer(32, 16, 0, 0, 0, 0.5, 0.5, 0.5, fr.cells.data());
    for (uint16_t c : fr.cells)
        ASSERT_EQ(c, 0);
    // The top is held in the same way: 2000000000 steps become 65535. NaN has no order, so it
    // needs a defined result, 0.
    EXPECT_EQ(SLCDatabase::HeightIndex(1e9f, 0, 0.5), 65535);
    EXPECT_EQ(SLCDatabase::HeightIndex(std::nanf(""), 0, 0.5), 0);
}

// ---- The same cube as an STL mesh and as an SLC file ----

std::unique_ptr<CRaster> RasterOf(const RasterEdge* e, int n, int w, int h, double px, double ox,
                                  double oy) {
    auto r = std::make_unique<CRaster>();
    r->Init(w, h, px, px, ox, oy, 1, 0);
    // Rasterize takes a pointer it may write through, so it gets a copy. With n = 0 the copy is
    // empty and the raster stays blank.
    std::vector<RasterEdge> edges(e, e + n);
    r->Rasterize(edges.data(), int(edges.size()));
    return r;
}

TEST(SLCDatabase, CubeAsStlAndAsSlcGivesTheSameLayers) {
    // These sizes are exact in binary, so converting them to float shifts no edge, and the rasters
    // can be compared bit for bit.
    const double px = 0.125, t = 0.25;
    const double x0 = 1.0, y0 = 1.5, x1 = 4.0, y1 = 3.5, top = 2.0;
    fixtures::TempDir dir;
    const fixtures::Mesh cube = fixtures::MakeBox(x0, y0, 0, x1, y1, top);
    Database mesh;
    ASSERT_EQ(mesh.ReadModelFile(
                  fixtures::WriteFile(dir.Path("cube.stl"), fixtures::BinaryStl(cube)).c_str()),
              Database::kRead);
    double b[6];
    mesh.GetBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    mesh.m_dOriginX = b[0];
    mesh.m_dOriginY = b[2];
    // The vertices are moved before the index is built, so that the index and the later cuts work
    // on the same positions.
    mesh.QuantizeVertices(float(px / 2), float(px / 4), float(t / 2), float(t / 2));
    TriangleZIndex index(&mesh);
    index.Build(t, 0);

    // The SLC file holds the cube's section at every height the slicer cuts.
    File f;
    f.table = {{0, float(t), 0, 0}};
    // Starts at one thickness, not at 0, and gives eight layers from 0.25 to 2.0.
    for (int L = 1; L * t <= top; ++L)
        f.layers.push_back({float(L * t), {Rectangle(float(x0), float(y0), float(x1), float(y1))}});
    SLCDatabase slc(-1);
    ASSERT_TRUE(
        slc.ReadSlcFile(fixtures::WriteFile(dir.Path("cube.slc"), slcfixture::Bytes(f)).c_str()))
        << slc.ReadError();

    const int w = 40, h = 24;
    // Leaves two blank pixels before the box, so that an edge drawn too far out would be seen.
    const double ox = x0 - 2 * px, oy = y0 - 2 * px;
    int compared = 0;
    // Heights rise, as the index is advanced from one to the next. 0.6 and 1.74 fall between
    // layers and use the one below. 2.3 is 0.3 above the last layer, more than the thickness of
    // 0.25, so both sources must come out empty.
    for (double z : {0.25, 0.5, 0.6, 1.0, 1.25, 1.74, 2.0, 2.3, 2.6}) {
        SCOPED_TRACE(z);
        SliceSegments cut;
        // Advance has to come first: the active count and list read below belong to the height it
        // was given.
        index.Advance(float(z));
        cut.ReserveSegments(index.GetActiveCount());
        mesh.CutLayer(float(z), index.GetActiveCount(), index.GetActive(), &cut);
        auto fromMesh = RasterOf(cut.Segments(), cut.SegmentCount(), w, h, px, ox, oy);

        // New for each height, so it stays empty when no layer is found and nothing is carried
        // over from the height before.
        SliceSegments copy;
        if (slc.FindLayer(float(z)) && slc.TakeLayerContours(float(z), &copy))
            copy.SegmentsFromContours(*copy.m_pContours);
        auto fromSlc = RasterOf(copy.Segments(), copy.SegmentCount(), w, h, px, ox, oy);
        const std::size_t bytes = fromMesh->RowBytes() * h;
        ASSERT_EQ(std::memcmp(fromMesh->Bits(), fromSlc->Bits(), bytes), 0);
        int set = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            set += __builtin_popcount(fromMesh->Bits()[i]);
        // 24 x 16 = 384 pixels inside the box. Without this count two equally wrong rasters, both
        // blank for instance, would pass the comparison.
        const int expected = z <= top ? int((x1 - x0) / px) * int((y1 - y0) / px) : 0;
        EXPECT_EQ(set, expected);
        ++compared;
    }
    // Equals the number of heights in the list above and has to change with it.
    EXPECT_EQ(compared, 9);
}

} // namespace

} // namespace slc_database_test
