#include "ZMManager/ZMListImage.h"

#include <gtest/gtest.h>

// Images written out by hand from the archive layout: class header, count,
// length-prefixed strings.
TEST(ListImage, WritesTheArchivedStringArrayByteForByte) {
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00, 'C', 'S', 't',
                                           'r',  'i',  'n',  'g',  'A',  'r',  'r', 'a', 'y',
                                           0x02, 0x00, 0x03, 'a',  'b',  'c',  0x00};
    EXPECT_EQ(ArchiveStringList({"abc", ""}), expected);
}
