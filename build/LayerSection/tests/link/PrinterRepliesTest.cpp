/*
 * Feeds hand-built printer replies to the parsers and checks what they take over, above all at the
 * lengths where a field begins to be present. StatusReply and PrinterData build a reply of exactly
 * the requested size, so a test can cut it short or announce more entries than it holds. The
 * parsers get a pointer and a length and must stay within that length; a reply below the minimum
 * is refused with false.
 */
#include "LayerSection/PrinterReplies.h"
#include "LayerSection/PrinterProtocol.h"

#include <gtest/gtest.h>
#include <limits>

namespace printer_replies_test {

using namespace PrinterProtocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// In the reply a tank takes five bytes, the state and then the weight. In memory this struct is
// normally padded, so its fields are written one by one and not copied as a block.
struct Tank {
    std::uint8_t state;
    std::uint32_t grams;
};

// A status reply as the printer lays it out: time, the 41-byte record, then the additional tanks.
Bytes StatusReply(Tank model, Tank support, Tank waste, std::size_t bytes = 45,
                  std::int16_t announced = 0, std::vector<Tank> extra = {}) {
    Bytes p(std::max<std::size_t>(bytes, 49 + 5 * extra.size()), 0);
    p.resize(bytes);
    PutI32(p, 0, 1234);
    p[30] = model.state;
    PutI32(p, 31, std::int32_t(model.grams));
    p[35] = support.state;
    PutI32(p, 36, std::int32_t(support.grams));
    p[40] = waste.state;
    PutI32(p, 41, std::int32_t(waste.grams));
    if (bytes >= 47)
        PutU16(p, 45, std::uint16_t(announced));
    // Only whole tanks are written: 59 bytes hold (59 - 49) / 5 = 2, whatever the announced count
    // says.
    for (std::size_t k = 0; k < extra.size() && 49 + 5 * k + 5 <= bytes; ++k) {
        p[49 + 5 * k] = extra[k].state;
        PutI32(p, 50 + 5 * k, std::int32_t(extra[k].grams));
    }
    return p;
}

// State 1 takes the weight over, grams x 1000, so 3000 g become 3e6 mg. Support in state 2 marks
// the weights invalid, keeps model and support and sets waste to -1 even though that tank reports
// 500 g. States 0 and 3 leave the earlier weight, and so does a model weight of 50001 g.
TEST(StatusReply, TankWeightsAndStates) {
    struct Row {
        const char* name;
        Bytes reply;
        bool applied, weightsInvalid;
        float model, support, waste; // mg after the reply; the state starts at 1, 2, 3 mg
    } rows[] = {
        {"all_present", StatusReply({1, 3000}, {1, 2500}, {1, 500}), true, false, 3e6f, 2.5e6f,
         5e5f},
        {"support_disabled_changes_nothing_but_waste", StatusReply({1, 3000}, {2, 2500}, {1, 500}),
         true, true, 1, 2, -1},
        {"model_out_of_range_is_ignored", StatusReply({1, 50001}, {1, 10}, {1, 0}), true, false, 1,
         1e4f, 0},
        {"removed_tanks_keep_their_weights", StatusReply({0, 3000}, {3, 2500}, {0, 9}), true, false,
         1, 2, 3},
        {"waste_disabled", StatusReply({1, 1}, {1, 1}, {2, 9}), true, false, 1000, 1000, -1},
        {"too_short", Bytes(44, 0), false, true, 1, 2, 3},
    };
    for (const Row& row : rows) {
        CPrinterState state;
        state.modelWeightMg = 1;
        state.supportWeightMg = 2;
        state.wasteWeightMg = 3;
        std::vector<std::string> lines;
        EXPECT_EQ(ApplyStatusReplyLines(row.reply.data(), row.reply.size(), 99, state, lines),
                  row.applied)
            << row.name;
        EXPECT_EQ(state.bWeightsInvalid, row.weightsInvalid) << row.name;
        EXPECT_FLOAT_EQ(state.modelWeightMg, row.model) << row.name;
        EXPECT_FLOAT_EQ(state.supportWeightMg, row.support) << row.name;
        EXPECT_FLOAT_EQ(state.wasteWeightMg, row.waste) << row.name;
        EXPECT_EQ(state.bStatusReceived, row.applied) << row.name;
    }
}

TEST(StatusReply, RecordKeepsTheHostTimeAndThePrinterBytes) {
    Bytes reply = StatusReply({1, 3000}, {1, 2500}, {1, 500});
    reply[4] = 0xAB; // a printer status byte, passed on
    CPrinterState state;
    std::vector<std::string> lines;
    // The host time replaces the 1234 the helper put into bytes 0 to 3; the record keeps the
    // reply's offsets, so the model weight is still at 31.
    ASSERT_TRUE(ApplyStatusReplyLines(reply.data(), reply.size(), 0x01020304, state, lines));
    EXPECT_EQ(GetI32(state.statusRecord.data()), 0x01020304);
    EXPECT_EQ(state.statusRecord[4], 0xAB);
    EXPECT_EQ(GetU32(state.statusRecord.data() + 31), 3000u);
}

TEST(StatusReply, AdditionalTanksAreBoundedByTheReplyAndTheTanksKept) {
    struct Row {
        const char* name;
        std::size_t bytes;
        std::int16_t announced;
        int kept;
    } rows[] = {
        {"exactly_45_bytes_zeroes_them", 45, 0, 0},
        {"two_tanks", 59, 2, 2},
        {"count_beyond_the_reply", 59, 200, 2},
        {"count_beyond_the_tanks_kept", 49 + 5 * 10, 10, kMaxAdditionalTanks},
        {"negative_count", 59, -5, 0},
    };
    for (const Row& row : rows) {
        // Ten tanks are on offer in each row; the reply length, the announced count and
        // kMaxAdditionalTanks limit how many are kept, and a negative count is taken as 0.
        std::vector<Tank> extra(10, Tank{1, 700});
        Bytes reply = StatusReply({1, 1}, {1, 1}, {1, 1}, row.bytes, row.announced, extra);
        CPrinterState state;
        // A start value of 5 makes the zeroing in the 45-byte case visible.
        state.additionalWeightMg.fill(5);
        std::vector<std::string> lines;
        ASSERT_TRUE(ApplyStatusReplyLines(reply.data(), reply.size(), 0, state, lines)) << row.name;
        EXPECT_EQ(state.additionalTanksReported, row.kept) << row.name;
        for (int k = 0; k < row.kept; ++k)
            EXPECT_FLOAT_EQ(state.additionalWeightMg[k], 7e5f) << row.name << k;
        if (row.bytes < 49) {
            for (float w : state.additionalWeightMg)
                EXPECT_EQ(w, 0) << row.name;
        }
    }
}

// The later fields are written only when the size reaches them. The names argument is just the
// announced count: the loop fills as many whole 32-byte names as fit, so the two can be made to
// disagree.
Bytes PrinterData(std::size_t bytes, std::int16_t names = 0) {
    Bytes p(bytes, 0);
    PutI32(p, 4, 96);
    PutF32(p, 28, 16.0f);
    if (bytes >= 40) {
        PutI32(p, 32, 1200);
        PutI32(p, 36, 300);
    }
    if (bytes >= 50)
        PutF32(p, 46, 30.0f);
    if (bytes >= 98)
        PutName(p, 66, "FullCure720", 32);
    if (bytes >= 138)
        std::fill(p.begin() + 98, p.begin() + 130, 's'); // fills its field: no terminator inside
    if (bytes >= 142)
        PutU16(p, 138, std::uint16_t(names));
    for (std::size_t k = 0; 142 + 32 * (k + 1) <= bytes; ++k)
        PutName(p, 142 + 32 * k, "Extra" + std::to_string(k), 32);
    return p;
}

TEST(PrinterDataReply, FieldsOnlyAsFarAsTheLengthReaches) {
    CPrinterData d;
    EXPECT_FALSE(ParsePrinterData(PrinterData(45).data(), 45, 6, d));

    ASSERT_TRUE(ParsePrinterData(PrinterData(46).data(), 46, 6, d));
    EXPECT_EQ(d.numScatterNozzles, 96);
    EXPECT_FALSE(d.averageLayer1.has_value());
    EXPECT_FALSE(d.modelResolutionX.has_value());

    // 100 bytes: the model material but not the resolution (it stays 600 or 1200 in the record).
    Bytes hundred = PrinterData(100);
    // The resolution sits at bytes 32 to 39, well inside 100, yet it is taken only from a longer
    // reply, such as the 206 bytes below. Its presence hangs on the total length and not on its
    // own offset.
    ASSERT_TRUE(ParsePrinterData(hundred.data(), hundred.size(), 6, d));
    EXPECT_EQ(d.modelMaterial.value_or(""), "FullCure720");
    EXPECT_FALSE(d.modelResolutionX.has_value());
    EXPECT_FALSE(d.supportMaterial.has_value());

    Bytes full = PrinterData(142 + 64, 2);
    ASSERT_TRUE(ParsePrinterData(full.data(), full.size(), 6, d));
    EXPECT_EQ(d.modelResolutionX.value_or(0), 1200.0f);
    EXPECT_EQ(d.supportMaterial.value_or("").size(), 32u); // read within its field only
    ASSERT_EQ(d.additionalMaterials.size(), 2u);
    EXPECT_EQ(d.additionalMaterials[1], "Extra1");
}

TEST(PrinterDataReply, NamesAreReadOnlyWithinTheReply) {
    Bytes reply = PrinterData(142 + 32 + 10, 30000); // announces 30000 names, holds one and a bit
    CPrinterData d;
    ASSERT_TRUE(ParsePrinterData(reply.data(), reply.size(), 6, d));
    EXPECT_EQ(d.additionalMaterials.size(), 1u);
}

TEST(PrinterDataReply, ResolutionIsAFloatFromProtocolSeven) {
    Bytes reply = PrinterData(142);
    // The helper wrote 1200 as an integer, the form for protocol 6, so the field is overwritten.
    // Read as an integer, the float's bits 0x44960000 would give 1150681088.
    PutF32(reply, 32, 1200.0f);
    CPrinterData d;
    ASSERT_TRUE(ParsePrinterData(reply.data(), reply.size(), 7, d));
    EXPECT_EQ(d.modelResolutionX.value_or(0), 1200.0f);
}

TEST(VersionReply, ProtocolAndMachineType) {
    // The protocol number is text in bytes 4 to 35, the machine type is byte 36 and the software
    // text runs from 37 to the end. So 36 bytes are refused, and 40 leave three characters of
    // text.
    Bytes p(37 + 8, 0);
    PutName(p, 4, "6", 32);
    p[36] = 9;
    PutName(p, 37, "2.3.1", 8);
    CPrinterVersion v;
    ASSERT_TRUE(ParsePrinterVersion(p.data(), p.size(), v));
    EXPECT_EQ(v.protocolVersion, 6);
    EXPECT_EQ(v.machineType, 9);
    EXPECT_EQ(v.softwareText, "2.3.1");
    // A version text that fills the reply to its end is read within the reply only.
    Bytes open(40, 'x');
    ASSERT_TRUE(ParsePrinterVersion(open.data(), open.size(), v));
    EXPECT_EQ(v.softwareText, "xxx");
    EXPECT_FALSE(ParsePrinterVersion(p.data(), 36, v));
}

// The first dot stays and later ones are dropped, so 2.3.1 reads as 2.31. Text that gives no
// number, or gives 0, falls back to 1.108.
TEST(VersionReply, VersionNumber) {
    struct Row {
        const char* text;
        double value;
    } rows[] = {{"2.3.1", 2.31}, {"5", 5.0},        {"", 1.108},
                {"0.0", 1.108},  {"3.10.2", 3.102}, {"abc", 1.108}};
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(ParseVersionNumber(row.text), row.value) << row.text;
}

TEST(MaterialDataReply, ShortAndLongForms) {
    Bytes p(94, 0);
    PutI32(p, 74, 12);
    PutF32(p, 78, 1.5f);
    PutF32(p, 90, 3.7f);
    CPrinterData d;
    // The integer at 74 ends with byte 77, so 78 bytes are the least; the floats after it are
    // optional.
    EXPECT_FALSE(ParseMaterialData(p.data(), 77, d));
    ASSERT_TRUE(ParseMaterialData(p.data(), 78, d));
    EXPECT_EQ(d.atLeastDelayTimeBetweenLayers.value_or(0), 12);
    EXPECT_FALSE(d.accelX.has_value());
    ASSERT_TRUE(ParseMaterialData(p.data(), 94, d));
    EXPECT_EQ(d.accelX.value_or(0), 1.5f);
    EXPECT_EQ(d.yInterlaceB.value_or(0), 3);
    // A field is read only when the reply holds it whole.
    ASSERT_TRUE(ParseMaterialData(p.data(), 84, d));
    EXPECT_TRUE(d.accelX.has_value());
    EXPECT_FALSE(d.accelY.has_value());
}

TEST(MaterialDataReply, InterlaceNoIntegerHoldsIsClamped) {
    struct Row {
        float value;
        std::int32_t expected;
    } rows[] = {{3.9f, 3},
                {-2.5f, -2},
                {1e20f, INT32_MAX},
                {-1e20f, INT32_MIN},
                {std::numeric_limits<float>::quiet_NaN(), 0}};
    // Converting a float outside the int range is undefined in C++, so the value has to be clamped
    // first; values in range are cut toward zero.
    for (const Row& row : rows) {
        Bytes p(94, 0);
        PutF32(p, 90, row.value);
        CPrinterData d;
        ASSERT_TRUE(ParseMaterialData(p.data(), p.size(), d));
        // No row expects -7, so a missing field cannot pass as the 0 expected for NaN.
        EXPECT_EQ(d.yInterlaceB.value_or(-7), row.expected) << row.value;
    }
}

} // namespace

} // namespace printer_replies_test
