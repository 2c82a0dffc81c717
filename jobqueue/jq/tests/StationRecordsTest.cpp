#include "jq/StationRecords.h"
#include "jq/BuildOptions.h"

#include <gtest/gtest.h>

namespace station_records_test {

namespace {

std::vector<uint8_t> Raw(const std::string& s) {
    return {s.begin(), s.end()};
}

// Name lists from automation clients: what the writer makes reads back; damaged
// bytes and oversized lists are refused with a reason and no names.
TEST(StationRecordsTest, NameListsReadBackAndDamagedOnesAreRefused) {
    const std::vector<std::string> names{"VeroClear", "", std::string(300, 'x')};
    const std::string bytes = jq::StringArrayBytes(names);
    // The class tag, schema and name as written by hand from the archive form.
    EXPECT_EQ(bytes.substr(0, 18), std::string("\xff\xff\x00\x00\x0c\x00"
                                               "CStringArray",
                                               18));
    std::vector<std::string> read;
    std::string error;
    ASSERT_TRUE(jq::ParseStringArray(Raw(bytes), read, 8, error)) << error;
    EXPECT_EQ(read, names);

    const struct {
        std::string bytes;
        std::size_t max;
    } bad[] = {{"", 8},
               {"\x01\x02", 8},
               {bytes.substr(0, bytes.size() - 1), 8},
               {std::string("\xff\xff\x00\x00\x07\x00"
                            "CObList\x00\x00",
                            15),
                8},
               {bytes, 2}};
    for (const auto& row : bad) {
        read = {"left over"};
        error.clear();
        EXPECT_FALSE(jq::ParseStringArray(Raw(row.bytes), read, row.max, error)) << row.bytes;
        EXPECT_TRUE(read.empty());
        EXPECT_FALSE(error.empty());
    }
}

// The automation object's build options: both lists, the two values and the
// result, without the link's mode byte.
TEST(StationRecordsTest, BuildOptionsBytesEndWithTheValuesAndTheResult) {
    CBuildOptions options;
    options.pModelMaterials =
        std::make_unique<std::vector<std::string>>(std::vector<std::string>{"A"});
    options.n1 = 600;
    options.n2 = -2;
    options.b1 = 7;
    const std::string bytes = jq::BuildOptionsBytes(options, -1);
    const std::string lists = jq::StringArrayBytes({"A"}) + std::string("\x00\x00", 2);
    ASSERT_EQ(bytes.size(), lists.size() + 8);
    EXPECT_EQ(bytes.substr(0, lists.size()), lists); // the absent support list is null
    EXPECT_EQ(bytes.substr(lists.size()), std::string("\x58\x02\xfe\xff\xff\xff\xff\xff", 8));
}

} // namespace

} // namespace station_records_test
