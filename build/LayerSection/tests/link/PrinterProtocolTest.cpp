/*
 * Checks the bytes the printer link sends, mostly against arrays and offsets worked out by hand,
 * so a builder cannot confirm its own mistake. BuildFrame puts a six-byte head before a payload
 * and a checksum after it; the payload builders fill what goes between, with multi-byte numbers
 * low byte first. The tests share no state, and the last one ties CMachineStatus to the status
 * reply.
 */
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/MachineStatus.h"

#include <cstring>
#include <gtest/gtest.h>
#include <numeric>

namespace printer_protocol_test {

using namespace PrinterProtocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Narrowing keeps the sum modulo 256; a complete frame, checksum included, must give 0.
std::uint8_t Sum(const Bytes& b) {
    return static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end(), 0u));
}

TEST(PrinterProtocol, CommandsWithoutPayloadAreSevenBytes) {
    // Hand-worked: 0x02 + letter + four zero bytes, checksum = 0 - (2 + letter) mod 256.
    struct Row {
        char letter;
        std::uint8_t checksum;
    } rows[] = {{'A', 0xBD}, {'D', 0xBA}, {'E', 0xB9}, {'H', 0xB6},
                {'N', 0xB0}, {'P', 0xAE}, {'S', 0xAB}, {'W', 0xA7}};
    for (const Row& row : rows) {
        // These letters drop the caller's 5 and get length 0, which is what lets the payload be
        // null.
        Bytes frame = BuildFrame(row.letter, nullptr, ControlPayloadLength(row.letter, 5, 5));
        Bytes expected = {0x02, std::uint8_t(row.letter), 0, 0, 0, 0, row.checksum};
        EXPECT_EQ(frame, expected) << row.letter;
    }
}

// A caller length of 0 makes 'I' and 'Q' fall back to the 153-byte job header. 'O' ignores the
// caller and goes by the printer type.
TEST(PrinterProtocol, PayloadLengthFollowsTheLetter) {
    struct Row {
        char letter;
        std::size_t caller;
        int printerType;
        std::size_t expected;
    } rows[] = {
        {'I', 0, 0, 153}, {'Q', 0, 0, 153},   {'I', 222, 0, 222}, {'O', 1, 4, 0}, {'O', 0, 5, 1},
        {'T', 68, 0, 68}, {'V', 100, 0, 100}, {'Y', 28, 0, 28},   {'A', 9, 0, 0}, {'C', 9, 0, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ControlPayloadLength(row.letter, row.caller, row.printerType), row.expected)
            << row.letter << " " << row.caller;
}

TEST(PrinterProtocol, FramesSumToZeroAndCarryTheirLength) {
    // The bytes add up to 389, so the sum has to wrap: 2 + 0x54 + 5 + 389 = 480, which is 224
    // modulo 256 and leaves 32 for the checksum.
    Bytes payload = {1, 2, 3, 0xFF, 0x80};
    Bytes frame = BuildFrame('T', payload.data(), payload.size());
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Sum(frame), 0);
    EXPECT_EQ(frame[2], 5);
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.end() - 1), payload);
}

TEST(PrinterProtocol, AcknowledgeTimeoutsAreCapped) {
    EXPECT_EQ(AcknowledgeTimeoutMs('A', 60000), 20000);
    EXPECT_EQ(AcknowledgeTimeoutMs('D', 60000), 20000);
    EXPECT_EQ(AcknowledgeTimeoutMs('I', 60000), 50000);
    EXPECT_EQ(AcknowledgeTimeoutMs('Q', 60000), 50000);
    EXPECT_EQ(AcknowledgeTimeoutMs('C', 60000), 60000);
    EXPECT_EQ(AcknowledgeTimeoutMs('A', 12000), 12000);
}

TEST(PrinterProtocol, ModeNumbers) {
    int expected[] = {1, 2, 3, 4, 5, 4};
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(ModeNumber(type), expected[type]) << type;
    EXPECT_STREQ(ModeName(3), "DJ HQ");
    EXPECT_STREQ(ModeName(9), "");
}

TEST(PrinterProtocol, JobHeaderBytes) {
    JobHeader h;
    h.jobName = std::string(200, 'j'); // longer than its field: cut to 127 characters
    h.trayHeightMm = 1.5f;
    h.slices = 0x1234;
    h.resolution = 1200;
    h.halfResolutionY = 2;
    h.jobNumber = -2;
    Bytes b = JobHeaderPayload(h);
    ASSERT_EQ(b.size(), 153u);
    EXPECT_EQ(b[126], 'j');
    EXPECT_EQ(b[127], 0);
    // After the 128-byte name field come 25 bytes. 1200 (0x04B0) appears as B0 04, and the job
    // number -2 fills the last four bytes in two's complement.
    Bytes tail(b.begin() + 128, b.end());
    Bytes expected = {0x00, 0x00, 0xC0, 0x3F, // 1.5f
                      0x34, 0x12, 0xB0, 0x04, 2, 1, 0,    2,    0,    0,   0,
                      0,    0,    0,    0,    0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(tail, expected);

    Bytes multi = MultiJobHeaderPayload(h, 3, {"Vero", "Tango"});
    // Five bytes follow the plain header, with the name count at 154, then 32 bytes for each name,
    // so the second one starts at 158 + 32 = 190.
    ASSERT_EQ(multi.size(), 158u + 64u);
    EXPECT_EQ(Bytes(multi.begin(), multi.begin() + 153), b);
    EXPECT_EQ(multi[153], 3);
    EXPECT_EQ(multi[154], 2);
    EXPECT_EQ(multi[155], 0);
    EXPECT_EQ(GetName(multi.data() + 158, 32), "Vero");
    EXPECT_EQ(GetName(multi.data() + 190, 32), "Tango");
}

TEST(PrinterProtocol, MaterialNamesPayload) {
    struct Row {
        bool multi;
        int mode;
        bool extra;
        std::uint8_t byte0, byte1;
    } rows[] = {{false, 0, false, 1, 0},
                {false, 1, true, 2, 1},
                {true, 0, true, 3, 0},
                {true, 1, false, 4, 0}};
    // In these rows byte 0 is 1 + mode, plus 2 when multi is set; byte 1 is the extra flag.
    for (const Row& row : rows) {
        Bytes b = MaterialNamesPayload({"A", "B", "C"}, row.multi, row.mode, row.extra);
        ASSERT_EQ(b.size(), 4u + 96u);
        EXPECT_EQ(b[0], row.byte0);
        EXPECT_EQ(b[1], row.byte1);
        EXPECT_EQ(GetI16(b.data() + 2), 3);
        EXPECT_EQ(GetName(b.data() + 4 + 64, 32), "C");
    }
}

TEST(PrinterProtocol, MaterialDataPayload) {
    Bytes one = MaterialDataPayload(2, {"FullCure720"});
    ASSERT_EQ(one.size(), 100u);
    EXPECT_EQ(one[0], 2);
    EXPECT_EQ(GetName(one.data() + 1, 32), "FullCure720");
    EXPECT_EQ(GetI16(one.data() + 65), 0);
    for (std::size_t i = 33; i < 65; ++i)
        EXPECT_EQ(one[i], 0) << i;
    // The count at byte 65 leaves out the first name, which has its own field at byte 1, so three
    // names give 2 and a size of 100 + 2 x 32.
    Bytes three = MaterialDataPayload(1, {"M", "X", "Y"});
    ASSERT_EQ(three.size(), 164u);
    EXPECT_EQ(GetI16(three.data() + 65), 2);
    EXPECT_EQ(GetName(three.data() + 69, 32), "X");
    EXPECT_EQ(GetName(three.data() + 101, 32), "Y");
    for (std::size_t i = 133; i < 164; ++i) // the last 31 bytes carry nothing
        EXPECT_EQ(three[i], 0) << i;
}

TEST(PrinterProtocol, FlexibleParamsPayload) {
    Bytes b = FlexibleParamsPayload(2.5f, 0);
    Bytes expected = {2,    0,    0, 0, 1, 0, 2, 0, 4, 0, 0,    0,    0x00, 0x00,
                      0x20, 0x40, 0, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(b, expected);
    // A negative first value is stored as the integer -1, not as the bits of -1.0f. A second value
    // of 0 is sent as -1, while 7 goes out unchanged.
    Bytes d = FlexibleParamsPayload(-1.0f, 7);
    EXPECT_EQ(GetI32(d.data() + 12), -1);
    EXPECT_EQ(GetI32(d.data() + 24), 7);
}

TEST(PrinterProtocol, ReplyCapsBoundEveryLetter) {
    for (int c = 0; c < 256; ++c)
        EXPECT_LE(ReplyPayloadCap(char(c)), std::size_t(64) << 20) << c;
    EXPECT_GE(ReplyPayloadCap('A'), 49u + 5u * 7u);
    EXPECT_GE(ReplyPayloadCap('O'), 142u);
    EXPECT_GE(ReplyPayloadCap('V'), 94u);
}

TEST(MachineStatus, IsTheFortyOneBytesOfTheStatusReply) {
    std::uint8_t bytes[41] = {};
    // The record begins at byte 4 of the reply, so byte 26 here is reply byte 30. The weight
    // starts at the odd offset 27, which holds only while the struct is packed.
    bytes[26] = 1;
    bytes[27] = 0x10;
    bytes[28] = 0x27; // 10000 g
    bytes[36] = 2;
    CMachineStatus status;
    std::memcpy(&status, bytes, 41);
    // Packed fields are copied out before comparing: a reference to them would be misaligned.
    std::uint8_t modelState = status.modelTankState, wasteState = status.wasteState;
    std::uint32_t modelWeight = status.modelWeight;
    EXPECT_EQ(modelState, 1);
    EXPECT_EQ(modelWeight, 10000u);
    EXPECT_EQ(wasteState, 2);
}

} // namespace

} // namespace printer_protocol_test
