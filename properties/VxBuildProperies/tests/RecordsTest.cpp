/*
 * Pins the byte layout of the records: their sizes, the offsets of fields and the values a fresh
 * or reset record holds. Records are turned into byte images and back, and fields are then read
 * from the image at fixed offsets, so a field that is added, moved or resized fails here.
 * Comparison and copying are expected to cover the raw bytes, and the last tests check the vacancy
 * count and the order of a model's box.
 */
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/ModelProp.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace records_test {

namespace {

// Copies the record's bytes as they lie in memory, so T must be plain data without owned pointers.
template <typename T> std::vector<unsigned char> Image(const T& record) {
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

// The image must hold at least sizeof(T) bytes. The cast to void* keeps the compiler from warning
// about overwriting a type that has a constructor.
template <typename T> T FromImage(const std::vector<unsigned char>& bytes) {
    T record;
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(T));
    return record;
}

// Joins four bytes, lowest first: 128, 1, 0, 0 gives 128 + 256 = 384. Widening before the shift
// keeps the top byte out of a signed int's sign bit.
std::int32_t Int32At(const std::vector<unsigned char>& b, std::size_t at) {
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                        std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}

// Copied because offsets such as 227 are not aligned for a float pointer.
float FloatAt(const std::vector<unsigned char>& b, std::size_t at) {
    float f;
    std::memcpy(&f, &b[at], 4);
    return f;
}

TEST(MachineVarTest, DefaultImageHoldsTheDefaultsAtTheirOffsets) {
    const std::vector<unsigned char> b = Image(Machine_Var());
    // Stops the test on a wrong size, as the offsets below are used without a bounds check.
    ASSERT_EQ(b.size(), 553u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[i], 0) << i;
    struct Row {
        std::size_t at;
        float value; // int32 fields compared as their value
        bool isInt;
    } rows[] = {
        {16, 384, true},     {20, 298.4f, false},  {24, 2, true},      {152, 100, true},
        {160, 5, true},      {176, 3600, true},    {192, 1200, true},  {200, 16, false},
        {204, 28, false},    {208, 600, false},    {212, 300, false},  {216, 2.018f, false},
        {220, -1, true},     {227, -0.14f, false}, {243, 1.5f, false}, {247, 1.03f, false},
        {255, 1.03f, false}, {505, 2500, false},   {509, 423, false},  {513, 190, false},
        {517, 0.26f, false}, {533, 0.66f, false},  {537, 10, true},    {549, 0, false},
    };
    for (const Row& r : rows) {
        if (r.isInt)
            EXPECT_EQ(Int32At(b, r.at), std::int32_t(r.value)) << "offset " << r.at;
        else
            EXPECT_EQ(FloatAt(b, r.at), r.value) << "offset " << r.at;
    }
    EXPECT_EQ(b[224], 1); // UsePassMask
    EXPECT_EQ(b[225], 1); // YScanMode
    EXPECT_EQ(b[226], 0); // PlatFormType
    EXPECT_EQ(b[259], 1); // bDcrYRes_FG
    EXPECT_EQ(b[504], 3); // m_iEnableModes
}

TEST(MachineVarTest, WholeRecordRoundTripKeepsBytesAfterNameTerminators) {
    Machine_Var m;
    // 4 + 1 + 8 = 13 bytes; strcpy would stop at the inner zero.
    std::memcpy(m.m_sAdditionalModel, "Vero\0leftover", 13);
    std::memcpy(m.m_sAdditionalModel2, "Tango\0junk", 10);
    m.PrinterType = 7;
    m.Materl_Estim_Spprt_Ratio = 0.125;
    std::vector<unsigned char> b = Image(m);
    EXPECT_EQ(Int32At(b, 220), 7);
    // The name starts at byte 260, and 5 skips "Vero" and its terminator.
    EXPECT_EQ(std::memcmp(&b[260 + 5], "leftover", 8), 0);
    const Machine_Var back = FromImage<Machine_Var>(b);
    EXPECT_TRUE(back == m);
    Machine_Var copy;
    copy = back;
    EXPECT_EQ(Image(copy), b);
    b[265] ^= 1; // a byte after the terminator still counts
    EXPECT_FALSE(FromImage<Machine_Var>(b) == m);
}

TEST(MainFrameVarTest, ResetImageIsZeroButTheTwoMaterialBytes) {
    MainFrame_Var v;
    v.CarpetHeight = 3;
    v.Reset();
    const std::vector<unsigned char> b = Image(v);
    ASSERT_EQ(b.size(), 9023u);
    // ASSERT ends at the first wrong byte instead of reporting thousands.
    for (std::size_t i = 0; i < b.size(); ++i) {
        const int expected = i == 6058 ? 255 : i == 6059 ? 100 : 0;
        ASSERT_EQ(b[i], expected) << "byte " << i;
    }
}

TEST(MainFrameVarTest, FieldsLandAtTheirOffsetsAndRoundTrip) {
    MainFrame_Var v;
    v.iJobType = 9;
    v.coatPhaseThick[9][5] = 1.5f;
    std::strcpy(v.coatMaterials[9], "VeroCyan");
    v.shell_section[9].range[10].fMatte[2] = 2.5f;
    v.iOffsetLutY[1][49] = 4.25f;
    v.VacancyVertDist = 0.75;
    const std::vector<unsigned char> b = Image(v);
    EXPECT_EQ(b[528], 9);
    EXPECT_EQ(FloatAt(b, 696 + (9 * 6 + 5) * 4), 1.5f);
    EXPECT_EQ(std::memcmp(&b[936 + 900], "VeroCyan", 9), 0);
    // A section takes 404 bytes: 8, then eleven ranges of 36. This is the last float of the last
    // range.
    EXPECT_EQ(FloatAt(b, 2012 + 9 * 404 + 8 + 10 * 36 + 24 + 8), 2.5f);
    EXPECT_EQ(FloatAt(b, 7007 + (50 + 49) * 4), 4.25f);
    double d;
    std::memcpy(&d, &b[9015], 8);
    // Bytes 9015 to 9022 end the record.
    EXPECT_EQ(d, 0.75);
    EXPECT_TRUE(FromImage<MainFrame_Var>(b) == v);
}

// Counting stops at the first entry where distance and size are both 0, so 0.7 after such a gap is
// ignored, while one non-zero value keeps an entry.
TEST(MainFrameVarTest, VacancyEntriesEndWhereBothTablesAreEmpty) {
    struct Row {
        std::vector<double> dist, size;
        int count;
    } rows[] = {
        {{0.5, 0.9, 1.9}, {0.42, 0.09, 0}, 3},
        {{}, {}, 0},
        {{0.5, 0, 0.7}, {0.1, 0, 0.2}, 1},
        {{0, 0.3}, {0.2, 0}, 2},
    };
    for (const Row& r : rows) {
        MainFrame_Var v;
        for (std::size_t i = 0; i < r.dist.size(); ++i) {
            v.pVacancyDist[i] = r.dist[i];
            v.pVacancySize[i] = r.size[i];
        }
        EXPECT_EQ(v.VacancyCount(), r.count);
    }
    // A full table has no empty entry, so the table size must end the count.
    MainFrame_Var full;
    for (int i = 0; i < kVacancyEntries; ++i)
        full.pVacancyDist[i] = 1;
    EXPECT_EQ(full.VacancyCount(), kVacancyEntries);
}

TEST(ModelPropTest, BoxIsHeldMaxYMinYMaxZMinZMaxXMinX) {
    ModelProp p;
    p.SetBox(1, 2, 3, 4, 5, 6);
    float box[6];
    // The box starts one pointer's width into the object.
    std::memcpy(box, reinterpret_cast<const unsigned char*>(&p) + sizeof(void*), sizeof(box));
    const float expected[6] = {5, 2, 6, 3, 4, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], expected[i]) << i;
}

} // namespace

} // namespace records_test
