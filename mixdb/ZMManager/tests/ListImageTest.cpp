/*
 * Pins the byte image that ArchiveStringList builds for a list of strings, and checks that
 * ReadStringListImage restores such an image and turns away cut or foreign ones.
 */
#include "ZMManager/ZMListImage.h"

#include <gtest/gtest.h>

namespace list_image_test {

// Images written out by hand from the archive layout: class header, count,
// length-prefixed strings.
TEST(ListImage, WritesTheArchivedStringArrayByteForByte) {
    // The header takes 18 bytes: 0xFFFF, a zero word, the name length 12 and the 12 letters of
    // CStringArray. The count therefore starts at offset 18, which the next test indexes directly.
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00, 'C', 'S', 't',
                                           'r',  'i',  'n',  'g',  'A',  'r',  'r', 'a', 'y',
                                           0x02, 0x00, 0x03, 'a',  'b',  'c',  0x00};
    EXPECT_EQ(ArchiveStringList({"abc", ""}), expected);
}

TEST(ListImage, LongListsAndStringsTakeTheWideLengthFormsAndReadBack) {
    std::vector<std::string> strings(70000, "x");
    strings[1] = std::string(300, 'a');   // 0xFF + 16-bit length
    strings[2] = std::string(70000, 'b'); // 0xFF 0xFFFF + 32-bit length
    const std::vector<uint8_t> image = ArchiveStringList(strings);
    ASSERT_GT(image.size(), 26u);
    EXPECT_EQ(image[18], 0xFF); // count 0xFFFF, then 32 bits
    EXPECT_EQ(image[19], 0xFF);
    // 70000 is 0x11170, so bytes 20 to 22 hold 70 11 01, lowest byte first.
    EXPECT_EQ(image[20] | image[21] << 8 | image[22] << 16, 70000);
    std::vector<std::string> back;
    std::string error;
    ASSERT_TRUE(ReadStringListImage(image.data(), image.size(), back, &error)) << error;
    EXPECT_EQ(back, strings);
}

TEST(ListImage, TruncatedOrForeignImagesAreRefused) {
    const std::vector<uint8_t> image = ArchiveStringList({"abc", "defg"});
    std::vector<std::string> back{"kept"};
    std::string error;
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        EXPECT_FALSE(ReadStringListImage(image.data(), cut, back, &error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> other = image;
    // Six bytes precede the class name, so index 6 is its first letter.
    other[6] = 'D'; // "DStringArray"
    EXPECT_FALSE(ReadStringListImage(other.data(), other.size(), back, &error));
    // Refused reads must leave the caller's list alone.
    EXPECT_EQ(back, std::vector<std::string>{"kept"});
}

} // namespace list_image_test
