// Dental cases through the format bridge with the stand-in kit: payloads
// land under their names, the description is read from UTF-16, hostile
// names and sizes refuse the case before anything is written, and a station
// without a kit or with an unsafe key says so.
#include "AmfLinkTestSupport.h"

#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dxd_loader_test {

using amflinktest::Import;
using amflinktest::MakeResins;
using amflinktest::TempDir;
using amflinktest::WriteText;

struct PayloadRow {
    std::string name, type, size;
};

// UTF-8 text as UTF-16LE, with a byte-order mark when asked.
std::string Utf16(const std::string& utf8, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (std::size_t i = 0; i < utf8.size();) {
        uint32_t c = uint8_t(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (uint8_t(utf8[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(extra) + 1;
        auto unit = [&](uint32_t u) {
            out += char(u & 0xFF);
            out += char(u >> 8);
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::string Description(const std::vector<PayloadRow>& payloads, const std::string& key = "TEST") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<DentalCase><File "
                      "extension=\"sxd\"/><Encryptions><Encryption><Key>" +
                      key + "</Key></Encryption></Encryptions><Payloads>";
    for (const PayloadRow& p : payloads)
        xml += "<Payload><Mesh><FileName>" + p.name + "</FileName><Filetype>" + p.type +
               "</Filetype><MeshCryptInfo><Encryption>AES</Encryption><Compression>zip</"
               "Compression><SizeInBytes>" +
               p.size + "</SizeInBytes></MeshCryptInfo></Mesh></Payload>";
    return xml + "</Payloads></DentalCase>\n";
}

class DXDLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(Key(), "PRIVATE KEY BYTES");
        chmod(Key().c_str(), 0600);
    }
    std::string Key() const { return m_Dir / "key/dental.key"; }
    std::string Out() const { return m_Dir / "out/"; }

    // A case archive of the description (as given) and the payload files.
    std::string MakeCase(const std::string& name, const std::string& description,
                         const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string folder = m_Dir / ("case-" + name);
        WriteText(folder + "/DentalCase.xml", description);
        std::string list = "DentalCase.xml";
        for (const auto& [file, bytes] : files) {
            WriteText(folder + "/" + file, bytes);
            list += " '" + file + "'";
        }
        const std::string path = m_Dir / name;
        EXPECT_EQ(scenetest::Shell("cd '" + folder + "' && zip -q '" + path + "' " + list), 0);
        return path;
    }

    amflinktest::ImportResult Run(const std::string& path, const std::string& extension = "sxd") {
        return Import(path, extension, Out(), MakeResins({{"A", 10, 20, 30}}), 0, DENTAL_KIT_DOUBLE,
                      Key());
    }

    TempDir m_Dir;
};

// Two payloads: two assemblies of one part each, in order, the parts holding
// the payloads' bytes; the folder keeps the description and the parts only.
// The parts have no colour, so matching leaves them alone.
TEST_F(DXDLoaderTest, PayloadsBecomeOnePartAssembliesInOrder) {
    WriteText(m_Dir / "data/Config/varno.ini", "[Machine Settings]\nDXDscale=2.5\n");
    const std::string description =
        Utf16(Description({{"crown", "stl", "11"}, {"bridge", "stl", "12"}}), true);
    const std::string path =
        MakeCase("case.sxd", description, {{"crown", "crown bytes"}, {"bridge", "bridge bytes"}});
    // A German process reads "2.5" as 2.5 all the same.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto result = Run(path);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.scale, 2.5f);
        ASSERT_EQ(result.assemblies.size(), 2u);
        const char* names[] = {"crown", "bridge"};
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.assemblies[i]->GetModelName(), names[i]);
            ASSERT_EQ(result.assemblies[i]->GetAssembly()->size(), 1u);
            const CExtModel& part = result.Part(i, 0);
            EXPECT_EQ(part.GetStlPath(), Out() + names[i] + ".stl");
            EXPECT_EQ(part.GetMaterial(), "NoMaterial");
            EXPECT_EQ(part.GetModelColor(), "NoColor");
            EXPECT_EQ(part.GetModelColorVal(0), 0.0);
            EXPECT_EQ(scenetest::ReadText(part.GetStlPath()), std::string(names[i]) + " bytes");
        }
        EXPECT_FALSE(result.notMatched);
        EXPECT_EQ(scenetest::ListFiles(Out()),
                  (std::vector<std::string>{"DentalCase.xml", "bridge.stl", "crown.stl"}));
        EXPECT_EQ(scenetest::ReadText(Out() + "DentalCase.xml"), description);
    }
    std::setlocale(LC_NUMERIC, before.c_str());
}

// The dental cases' scale is the machine ini's "DXDscale", read as a C
// number; without the file, the section or the key it is 0, and the other
// formats leave it at 0 whatever the ini says.
TEST_F(DXDLoaderTest, ScaleComesFromTheMachineIni) {
    const std::string path = MakeCase("case.sxd", Utf16(Description({{"crown", "stl", "4"}}), true),
                                      {{"crown", "mesh"}});
    const std::string vrml = m_Dir / "box.wrl";
    WriteText(vrml, "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const struct {
        const char* ini; // null: no machine ini
        float dental;
    } rows[] = {
        {nullptr, 0.0f},
        {"[Machine Settings]\nOther=1\n", 0.0f},
        {"[Other Settings]\nDXDscale=3\n", 0.0f},
        {"[Machine Settings]\nDXDscale=2.5\n", 2.5f},
        {"[Machine Settings]\nDXDscale=0.75 mm\n", 0.75f},
        {"[Machine Settings]\nDXDscale=abc\n", 0.0f},
        {"[Machine Settings]\nDXDscale=\n", 0.0f},
    };
    const std::filesystem::path ini = m_Dir / "data/Config/varno.ini";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ini ? row.ini : "no machine ini");
        std::filesystem::remove(ini);
        if (row.ini)
            WriteText(ini, row.ini);
        std::filesystem::remove_all(Out());
        auto result = Run(path);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.scale, row.dental);
        result = Import(vrml, "wrl", Out());
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.scale, 0.0f);
    }
}

// Without a byte-order mark, names beyond Latin-1 and beyond the basic
// plane, and ".ortho" taken like ".sxd".
TEST_F(DXDLoaderTest, DescriptionsAreConvertedFromUtf16) {
    const std::string name = "Zahn-\xC3\xA4-\xE6\xAD\xAF-\xF0\x9F\xA6\xB7";
    const std::string path =
        MakeCase("case.ortho", Utf16(Description({{name, "stl", "4"}}), false), {{name, "mesh"}});
    const auto result = Run(path, "ortho");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.assemblies.at(0)->GetModelName(), name);
    EXPECT_EQ(scenetest::ReadText(Out() + name + ".stl"), "mesh");
}

// Names that would leave the output folder, sizes that are no 64-bit count
// within the case, a UTF-8 description, a wrong case key and missing
// elements fail the import before anything is written.
TEST_F(DXDLoaderTest, HostileOrBrokenCasesWriteNothing) {
    const struct {
        const char* name;
        std::string description;
        const char* reason;
    } rows[] = {
        {"parent name", Utf16(Description({{"../crown", "stl", "4"}}), true), "leave the output"},
        {"dots", Utf16(Description({{"..", "stl", "4"}}), true), "leave the output"},
        {"slash", Utf16(Description({{"a/b", "stl", "4"}}), true), "leave the output"},
        {"backslash", Utf16(Description({{"a\\b", "stl", "4"}}), true), "leave the output"},
        {"type", Utf16(Description({{"crown", "/../../x", "4"}}), true), "leave the output"},
        {"NUL", Utf16(Description({{"crown&#0;.evil", "stl", "4"}}), true), "NUL"},
        {"twice", Utf16(Description({{"crown", "stl", "4"}, {"crown", "stl", "4"}}), true),
         "two payloads"},
        {"huge size", Utf16(Description({{"crown", "stl", "99999999999999999999"}}), true),
         "not a byte count"},
        {"negative size", Utf16(Description({{"crown", "stl", "-1"}}), true), "not a byte count"},
        {"size beyond the case", Utf16(Description({{"crown", "stl", "4294967296"}}), true),
         "not a byte count"},
        {"UTF-8", Description({{"crown", "stl", "4"}}), "not UTF-16"},
        {"no payload", Utf16(Description({}), true), "Payloads/Payload"},
        {"wrong key", Utf16(Description({{"crown", "stl", "4"}}, "SECRET"), true), "kit"},
        {"broken surrogate",
         Utf16(Description({{"crown", "stl", "4"}}), true) + std::string("\x00\xD8", 2),
         "surrogate"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Run(MakeCase("bad.sxd", row.description, {{"crown", "mesh"}}));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, CFormat3dBridge::kInvalid);
        EXPECT_NE(result.error.find(row.reason), std::string::npos) << result.error;
        EXPECT_TRUE(scenetest::ListFiles(Out()).empty());
        std::filesystem::remove(m_Dir / "bad.sxd");
        std::filesystem::remove_all(Out());
    }
    // Outside the output folder nothing appeared either.
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "crown.stl"));
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "x"));
}

// A case that is no zip or lacks its description is invalid; a station
// without a kit, with a kit that is no kit, or with a key others may read
// cannot import dental cases.
TEST_F(DXDLoaderTest, StationsWithoutAUsableKitSaySo) {
    const std::string good = MakeCase("case.sxd", Utf16(Description({{"crown", "stl", "4"}}), true),
                                      {{"crown", "mesh"}});
    WriteText(m_Dir / "plain.sxd", "not a zip");
    auto result = Run(m_Dir / "plain.sxd");
    EXPECT_EQ(result.failure, CFormat3dBridge::kInvalid) << result.error;

    result = Import(good, "sxd", Out(), {}, 0);
    EXPECT_EQ(result.failure, CFormat3dBridge::kNoKit);
    EXPECT_EQ(result.error, "no dental-case kit is installed");

    WriteText(m_Dir / "ini/VxStudio.ini", "[Formats]\nDentalKit=" + std::string(DENTAL_KIT_DOUBLE) +
                                              "\nDentalKey=" + Key() + "\n");
    result = Import(good, "sxd", Out(), {}, 0);
    EXPECT_TRUE(result.ok) << result.error; // the station's own settings
    std::filesystem::remove_all(Out());

    result = Import(good, "sxd", Out(), {}, 0, m_Dir / "plain.sxd", Key());
    EXPECT_EQ(result.failure, CFormat3dBridge::kNoKit);
    EXPECT_NE(result.error.find("cannot be loaded"), std::string::npos) << result.error;

    chmod(Key().c_str(), 0644);
    result = Run(good);
    EXPECT_EQ(result.failure, CFormat3dBridge::kNoKit);
    EXPECT_NE(result.error.find("readable by its owner only"), std::string::npos) << result.error;
    EXPECT_TRUE(scenetest::ListFiles(Out()).empty());
}

} // namespace dxd_loader_test
