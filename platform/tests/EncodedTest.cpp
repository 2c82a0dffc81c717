/*
 * Tests the block cipher and the encoded file format around it: an 11-byte tag, whole 8-byte
 * blocks enciphered, and the remaining bytes as they are. The cipher is held to published vectors,
 * then files are exchanged with a separate Python encoder so that a mistake shared by our two
 * directions would show. The file tests work in a temporary directory made for each of them. The
 * last ones cover refusals, plain files and the key taken from an ini file.
 */
#include "platform/Encoded.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace encoded_test {

namespace {

using platform::encoded::Key;
using platform::encoded::TeaCipher;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Key KeyFromWords(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Key key{};
    const std::uint32_t w[4] = {a, b, c, d};
    // Low byte first: the word 0x01234567 becomes the bytes 67 45 23 01. The Python code below
    // unpacks its key in the same order.
    for (int i = 0; i < 16; ++i)
        key[i] = std::uint8_t(w[i / 4] >> (8 * (i % 4)));
    return key;
}

// The published TEA vectors (32 cycles, exponent 5), as words.
TEST(TeaCipherTest, MatchesPublishedVectors) {
    struct Row {
        std::uint32_t k[4], y, z, ey, ez;
    } rows[] = {
        {{0, 0, 0, 0}, 0, 0, 0x41ea3a0a, 0x94baa940},
        {{0, 0, 0, 0}, 0x01020304, 0x05060708, 0x6a2f9cf3, 0xfccf3c55},
        {{0x01234567, 0x12345678, 0x23456789, 0x3456789A}, 0, 0, 0x34e943b0, 0x900f5dcb},
        {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
         0x01020304,
         0x05060708,
         0x773dc179,
         0x878a81c0},
    };
    for (const Row& r : rows) {
        // Exponent 5 means 2^5 = 32 cycles. The vectors pin down encryption; decrypting the result
        // must then give back the input words.
        TeaCipher tea(KeyFromWords(r.k[0], r.k[1], r.k[2], r.k[3]), 5);
        std::uint32_t y = r.y, z = r.z;
        tea.EncryptBlock(y, z);
        EXPECT_EQ(y, r.ey);
        EXPECT_EQ(z, r.ez);
        tea.DecryptBlock(y, z);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(z, r.z);
    }
}

TEST(TeaCipherTest, RoundTripsEveryLengthAndKeepsTheTail) {
    TeaCipher tea;
    for (std::size_t n = 0; n <= 33; ++n) {
        std::vector<std::uint8_t> plain(n), coded(n), back(n);
        for (std::size_t i = 0; i < n; ++i)
            plain[i] = std::uint8_t(i * 37 + 11);
        tea.Encrypt(plain, coded);
        // Only whole blocks change: of 33 bytes 32 are enciphered and 1 is copied, and below 8
        // bytes nothing changes. The check that the blocks differ from the plain text is therefore
        // skipped when there are none.
        const std::size_t whole = n / 8 * 8;
        for (std::size_t i = whole; i < n; ++i)
            EXPECT_EQ(coded[i], plain[i]) << "tail byte " << i << " of " << n;
        if (whole > 0) {
            EXPECT_NE(std::vector<std::uint8_t>(coded.begin(), coded.begin() + whole),
                      std::vector<std::uint8_t>(plain.begin(), plain.begin() + whole));
        }
        tea.Decrypt(coded, back);
        EXPECT_EQ(back, plain) << "length " << n;
    }
}

TEST(TeaCipherTest, KeyTextTakesSixteenBytesPaddedWithZeros) {
    // Two long texts with the same first 16 bytes give the same key, as the rest is cut off.
    const Key full = platform::encoded::KeyFromText("Plomer Kastrudin and more");
    EXPECT_EQ(std::string(full.begin(), full.end()), "Plomer Kastrudin");
    const Key shortKey = platform::encoded::KeyFromText("abc");
    EXPECT_EQ(shortKey[2], 'c');
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(shortKey[i], 0);
}

class EncodedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/encodedtestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + m_Dir).c_str()); }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_Dir + "/" + name, std::ios::binary) << bytes;
    }
    // An encoder written apart from ours, in Python, straight from the file layout.
    int Python(const std::string& mode, const std::string& in, const std::string& out,
               const std::string& keyText) {
        const std::string script = m_Dir + "/tea.py";
        // The script pads the key with zeros and cuts it to 16 bytes, like KeyFromText, and runs
        // 16 cycles, half of what the vectors above use. Decoding starts from the sum that the 16
        // additions end on, D * 16, and undoes the steps in reverse order.
        std::ofstream(script) << R"(import struct, sys
mode, src, dst, keytext = sys.argv[1:5]
k = struct.unpack('<4I', (keytext.encode('latin-1') + b'\0' * 16)[:16])
M, D = 0xFFFFFFFF, 0x9E3779B9
def enc(y, z):
    s = 0
    for _ in range(16):
        s = (s + D) & M
        y = (y + ((((z << 4) + k[0]) & M) ^ ((z + s) & M) ^ (((z >> 5) + k[1]) & M))) & M
        z = (z + ((((y << 4) + k[2]) & M) ^ ((y + s) & M) ^ (((y >> 5) + k[3]) & M))) & M
    return y, z
def dec(y, z):
    s = (D * 16) & M
    for _ in range(16):
        z = (z - ((((y << 4) + k[2]) & M) ^ ((y + s) & M) ^ (((y >> 5) + k[3]) & M))) & M
        y = (y - ((((z << 4) + k[0]) & M) ^ ((z + s) & M) ^ (((z >> 5) + k[1]) & M))) & M
        s = (s - D) & M
    return y, z
data = open(src, 'rb').read()
if mode == 'decode':
    assert data[:11] == b'CMT-Encoded'
    data = data[11:]
f = enc if mode == 'encode' else dec
whole = len(data) // 8 * 8
out = b''.join(struct.pack('<2I', *f(*struct.unpack('<2I', data[i:i + 8])))
               for i in range(0, whole, 8)) + data[whole:]
open(dst, 'wb').write((b'CMT-Encoded' if mode == 'encode' else b'') + out)
)";
        return std::system(
            ("python3 " + script + " " + mode + " " + in + " " + out + " '" + keyText + "'")
                .c_str());
    }
    std::string m_Dir;
};

TEST_F(EncodedFileTest, PythonEncodedFileDecodesHereAndOursDecodesThere) {
    // 46 bytes: five blocks and a tail of 6, so both enciphered and copied bytes are compared. Of
    // the two keys below, the second has 5 letters and tests the zero padding.
    const std::string plain = "[Material]\r\nName=VeroClear\r\nDensity=1.18\r\nTail";
    Write("plain.ini", plain);
    for (const char* keyText : {"Plomer Kastrudin", "short"}) {
        const Key key = platform::encoded::KeyFromText(keyText);
        ASSERT_EQ(Python("encode", m_Dir + "/plain.ini", m_Dir + "/py.cfg", keyText), 0);
        std::string text, error;
        ASSERT_TRUE(platform::encoded::DecodeFile(m_Dir + "/py.cfg", key, text, error)) << error;
        EXPECT_EQ(text, plain);
        ASSERT_EQ(Slurp(m_Dir + "/py.cfg"), platform::encoded::EncodeBytes(plain, key));

        ASSERT_TRUE(platform::encoded::EncodeFile(m_Dir + "/ours.cfg", plain, key, error));
        ASSERT_EQ(Python("decode", m_Dir + "/ours.cfg", m_Dir + "/back.ini", keyText), 0);
        EXPECT_EQ(Slurp(m_Dir + "/back.ini"), plain);
    }
}

TEST_F(EncodedFileTest, NineteenBytesEncodeToThirtyWithTheTailInTheClear) {
    const std::string plain = "0123456789abcdefXYZ";
    // 11 tag bytes, two blocks of 8 and 3 left over make 30; the tail starts at 11 + 16 = 27.
    const std::string image =
        platform::encoded::EncodeBytes(plain, platform::encoded::KeyFromText("k"));
    ASSERT_EQ(image.size(), 30u);
    EXPECT_EQ(image.substr(0, 11), "CMT-Encoded");
    EXPECT_EQ(image.substr(27), "XYZ");
}

TEST_F(EncodedFileTest, TagIsRecognisedOnlyWhole) {
    // The tag alone counts as encoded, with an empty body; a wrong last letter or a tag cut to ten
    // bytes does not.
    struct Row {
        const char* name;
        std::string bytes;
        bool encoded;
    } rows[] = {
        {"tag-only", "CMT-Encoded", true},
        {"tag-and-body", "CMT-Encoded12345678", true},
        {"one-byte-off", "CMT-EncodeX12345678", false},
        {"ten-bytes", "CMT-Encode", false},
        {"plain", "[General]\n", false},
        {"empty", "", false},
    };
    for (const Row& r : rows) {
        Write(r.name, r.bytes);
        EXPECT_EQ(platform::encoded::IsEncodedFile(m_Dir + "/" + r.name), r.encoded) << r.name;
    }
    EXPECT_FALSE(platform::encoded::IsEncodedFile(m_Dir + "/missing"));
}

TEST_F(EncodedFileTest, RefusalsSayWhyAndLeaveNoText) {
    Write("plain.ini", "[General]\n");
    // text starts non-empty to show that a refused decode clears it. The last call below hands
    // over the directory itself, which must be refused like a missing file.
    std::string text = "stale", error;
    const Key key = platform::encoded::KeyFromText(platform::encoded::kDefaultKeyText);
    EXPECT_FALSE(platform::encoded::DecodeFile(m_Dir + "/plain.ini", key, text, error));
    EXPECT_TRUE(text.empty());
    EXPECT_NE(error.find("CMT-Encoded"), std::string::npos);
    EXPECT_FALSE(platform::encoded::DecodeFile(m_Dir + "/missing", key, text, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(platform::encoded::DecodeFile(m_Dir, key, text, error));
}

TEST_F(EncodedFileTest, ReadFileTakesPlainAndEncodedAlike) {
    const Key key = platform::encoded::KeyFromText("station key");
    Write("plain.ini", "[A]\nx=1\n");
    std::string text, error;
    // Starts as the opposite of what is expected, so the call itself must set it; the encoded file
    // then has to turn it back to true.
    bool encoded = true;
    ASSERT_TRUE(platform::encoded::ReadFile(m_Dir + "/plain.ini", key, text, error, &encoded));
    EXPECT_FALSE(encoded);
    EXPECT_EQ(text, "[A]\nx=1\n");
    ASSERT_TRUE(platform::encoded::EncodeFile(m_Dir + "/coded.ini", "[A]\nx=2\n", key, error));
    ASSERT_TRUE(platform::encoded::ReadFile(m_Dir + "/coded.ini", key, text, error, &encoded));
    EXPECT_TRUE(encoded);
    EXPECT_EQ(text, "[A]\nx=2\n");
}

TEST_F(EncodedFileTest, KeyIsAStationSettingWithTheBuiltInDefault) {
    const std::string ini = m_Dir + "/VxStudio.ini";
    EXPECT_EQ(platform::encoded::ConfiguredKey(ini),
              platform::encoded::KeyFromText("Plomer Kastrudin"));
    // The same path gave the default while the file was missing and must now give the setting.
    // Blanks round the equals sign are not part of the value, and the text is cut to 16 bytes,
    // ending in the blank after Station.
    Write("VxStudio.ini", "[General]\r\nCMT Key = Another Station Key\r\n");
    EXPECT_EQ(platform::encoded::ConfiguredKey(ini),
              platform::encoded::KeyFromText("Another Station "));
}

} // namespace

} // namespace encoded_test
