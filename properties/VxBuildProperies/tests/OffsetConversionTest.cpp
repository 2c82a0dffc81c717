// The old offset keys converted into feature-extent tables, the palette and
// order files of a material mix, and the job queue's build options.
#include "ConfigFixture.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "jq/BuildOptions.h"

#include "platform/Encoded.h"
#include "platform/Profile.h"

#include <map>

namespace offset_conversion_test {

namespace {

using Keys = std::map<std::string, std::string>;

// Runs on the folder and application object that ConfigFixture supplies. TableKeys reads a
// converted file back, so a test can compare a section's whole set of table keys at once.
class OffsetConversionTest : public ConfigFixture {
protected:
    // The "Feature Extent" keys of a section of a plain or encoded file.
    Keys TableKeys(const std::string& path, const std::string& section) {
        std::string plain, error;
        // A non-fatal check is needed here because the fatal ASSERT macros work only in functions
        // returning void. After a failed read the test goes on with whatever text came back.
        EXPECT_TRUE(platform::encoded::ReadFile(path, App().Key(), plain, error)) << error;
        const platform::profile::Document doc(plain);
        Keys keys;
        // rfind with position 0 can match only at the start, so this is a prefix test. The source
        // keys, such as "Selective Offset (mm)", are left out of the result.
        for (const std::string& key : doc.Keys(section))
            if (key.rfind("Feature Extent", 0) == 0)
                keys[key] = doc.GetString(section, key, "");
        return keys;
    }
};

TEST_F(OffsetConversionTest, OffsetsBecomeTablesInPixels) {
    // Pixel sizes: X 25.4 / 600 mm; Y 25.4 / 300 mm unless the file says 600
    // (the multi-material modes print 300 dpi in Y whatever the file says).
    struct Row {
        // A null offset or gap leaves that key out of the file. The expected map is compared
        // whole, so a surplus key fails a row just as a missing one does. Worked sizes: 0.17 /
        // (25.4 / 600) is 4.02, giving 4 pixels, and 0.17 / (25.4 / 300) is 2.01, giving 2. 0.2117
        // mm gives 5.0 in X and 2.5004 in Y, which rounds up to 3. 0.01 mm gives 0.24 and 0.12, so
        // both axes get a single entry of 0.
        const char* name;
        const char* resolutionY;
        const char* section;
        const char* offset; // "Selective Offset (mm)"
        const char* gap;    // "Outline Gap size (mm)"
        Keys expected;
    } rows[] = {
        {"0.17 mm is 4 pixels in X, 2 in Y",
         "300",
         "High Quality",
         "0.17",
         nullptr,
         {{"Feature Extent Offset X 3", "1"},
          {"Feature Extent Offset X 5", "2"},
          {"Feature Extent Offset X 7", "3"},
          {"Feature Extent Offset X 9", "4"},
          {"Feature Extent Offset Y 3", "1"},
          {"Feature Extent Offset Y 4", "2"}}},
        {"a negative offset counts by its size",
         "600",
         "High Speed",
         "-0.17",
         nullptr,
         {{"Feature Extent Offset X 3", "1"},
          {"Feature Extent Offset X 5", "2"},
          {"Feature Extent Offset X 7", "3"},
          {"Feature Extent Offset X 9", "4"},
          {"Feature Extent Offset Y 3", "2"},
          {"Feature Extent Offset Y 4", "4"}}},
        {"5 pixels fill five entries",
         "300",
         "Draft",
         "0.2117",
         nullptr,
         {{"Feature Extent Offset X 3", "1"},
          {"Feature Extent Offset X 5", "2"},
          {"Feature Extent Offset X 7", "3"},
          {"Feature Extent Offset X 8", "4"},
          {"Feature Extent Offset X 9", "5"},
          {"Feature Extent Offset Y 3", "1"},
          {"Feature Extent Offset Y 4", "3"}}},
        {"rounds to no pixel",
         "300",
         "High Quality",
         "0.01",
         nullptr,
         {{"Feature Extent Offset X 10", "0"}, {"Feature Extent Offset Y 5", "0"}}},
        {"a negative gap keeps its sign, no midpoints",
         "300",
         "High Quality",
         nullptr,
         "-0.17",
         {{"Feature Extent Outline Gap X 9", "-4"}, {"Feature Extent Outline Gap Y 4", "-2"}}},
        {"multi-material modes at 300 dpi in Y",
         "600",
         "Multiple Materials Mode",
         nullptr,
         "0.17",
         {{"Feature Extent Outline Gap X 3", "1"},
          {"Feature Extent Outline Gap X 5", "2"},
          {"Feature Extent Outline Gap X 7", "3"},
          {"Feature Extent Outline Gap X 9", "4"},
          {"Feature Extent Outline Gap Y 3", "1"},
          {"Feature Extent Outline Gap Y 4", "2"}}},
    };
    for (const Row& r : rows) {
        const std::string path = (m_Data / "Config/convert.ini").string();
        // Opening the stream truncates the file, and it is removed at the end of the pass, so each
        // row converts a file with one section and no keys from the row before.
        std::ofstream file(path);
        file << "[Machine Settings]\nMachine Type=12\n[Process]\nBuild Resolution X=600\n"
             << "Build Resolution Y=" << r.resolutionY << "\n[" << r.section << "]\n";
        if (r.offset)
            file << "Selective Offset (mm)=" << r.offset << "\n";
        if (r.gap)
            file << "Outline Gap size (mm)=" << r.gap << "\n";
        // The text may still sit in the stream's buffer; closing writes it out before the
        // conversion opens the same path.
        file.close();
        ConvertOffsetParams(path.c_str());
        EXPECT_EQ(TableKeys(path, r.section), r.expected) << r.name;
        // Again: the same keys with the same values.
        ConvertOffsetParams(path.c_str());
        // A second run finds the table keys already there beside the old offset key. The equal map
        // shows that it neither adds entries nor shifts values.
        EXPECT_EQ(TableKeys(path, r.section), r.expected) << r.name << " (again)";
        std::filesystem::remove(path);
    }
}

// Covers the call without a path, which has to reach both the encoded model file and the plain
// varno.ini, and then the calls that have nothing to convert.
TEST_F(OffsetConversionTest, EncodedFilesStayEncodedAndEveryModelFileIsConverted) {
    CopyFixture();
    const std::string plain = "[Process]\nBuild Resolution X=600\n[High Quality]\n"
                              "Selective Offset (mm)=0.17\n";
    const std::string model = (m_Data / "Config/Varno Beta.default").string();
    std::string error;
    // Fatal, because the later checks would mean nothing without the encoded file.
    ASSERT_TRUE(platform::encoded::EncodeFile(model, plain, App().Key(), error)) << error;
    // Append mode keeps the settings CopyFixture put there. The unnamed stream is destroyed at the
    // end of the statement, so the section is on disk before the conversion starts.
    std::ofstream(m_Data / "Config/varno.ini", std::ios::app)
        << "\n[Draft]\nOutline Gap size (mm)=0.17\n";

    ConvertOffsetParams();
    EXPECT_TRUE(platform::encoded::IsEncodedFile(model));
    // at() throws when the key is missing, which fails the test, where operator[] would insert an
    // empty value. 0.17 mm at 600 dpi is 4 pixels, hence the "4".
    EXPECT_EQ(TableKeys(model, "High Quality").at("Feature Extent Offset X 9"), "4");
    EXPECT_EQ(TableKeys((m_Data / "Config/varno.ini").string(), "Draft")
                  .at("Feature Extent Outline Gap X 9"),
              "4");
    ConvertOffsetParams(nullptr); // nothing, no crash
    ConvertOffsetParams((m_Data / "missing.ini").c_str());
    // A path that does not exist must not be created by the conversion writing its keys.
    EXPECT_FALSE(std::filesystem::exists(m_Data / "missing.ini"));
}

// Sets up one folder for a two-material mix and one for three, then looks them up by material
// list. Only the pair gets a palette, while both get an order file.
TEST_F(OffsetConversionTest, MixPaletteAndOrder) {
    CopyFixture();
    IZMManager* zm = App().ZMManager();
    ASSERT_NE(zm, nullptr);
    std::string pair, three;
    ASSERT_EQ(zm->GetZentileMaterialFolder("VeroClear", "VeroCyan", "", 1, pair), kZMOk);
    ASSERT_EQ(zm->GetZentileMaterialFolderEx({"VeroClear", "VeroCyan", "VeroWhite"}, "", 1, three),
              kZMOk);
    // The folder strings already end in a separator, as the file names are appended directly. The
    // empty field between the commas is dropped on reading, leaving a and b.
    std::ofstream(pair + "order.lst") << "a,,b";
    std::ofstream(three + "order.lst") << "a,b\n";
    std::ofstream(pair + "palette.png") << "png";

    // The old entry proves that the result replaces the list instead of being appended to it.
    std::vector<std::string> order{"stale"};
    // The names are given in the reverse of the order used to create the folder, so the lookup
    // must not depend on order.
    EXPECT_TRUE(GetZMOrder({"VeroCyan", "VeroClear"}, order));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(GetZMOrder({"VeroClear", "VeroCyan", "VeroWhite"}, order));
    // Fields are split at commas only: a newline at the end of the file stays in the last entry.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b\n"}));
    // An empty material list fails and also clears the entries left by the call before.
    EXPECT_FALSE(GetZMOrder({}, order));
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(GetZMOrder({"VeroClear", "Unknown"}, order));

    std::string palette;
    EXPECT_TRUE(GetZMPalettPath({"VeroClear", "VeroCyan"}, palette));
    EXPECT_EQ(palette, pair + "palette.png");
    // The return value tells whether the palette file exists. The path is filled in even when it
    // does not, so callers must test the result and not the string.
    EXPECT_FALSE(GetZMPalettPath({"VeroClear", "VeroCyan", "VeroWhite"}, palette));
    EXPECT_EQ(palette, three + "palette.png");
    EXPECT_FALSE(GetZMPalettPath({"../x"}, palette));
}

TEST_F(OffsetConversionTest, BuildOptionsListTheStationsMaterials) {
    CopyFixture();
    Machine_Var machine;
    // Read as the source of the expected resolutions; the build options must agree with it once
    // narrowed to their smaller field types.
    GetMainFrameVar(nullptr, &machine);
    CBuildOptions options;
    // The return value is the index of the current material in the model list: 0 for VeroClear, 1
    // for VeroCyan further down, and -1 when the name is not listed.
    EXPECT_EQ(GetBuildOptions(&options), 0); // VeroClear, first of the listing
    // Both lists are dereferenced from here on, so a null pointer has to end the test at this
    // point.
    ASSERT_TRUE(options.pModelMaterials && options.pSupportMaterials);
    EXPECT_EQ(*options.pModelMaterials, (std::vector<std::string>{"VeroClear", "VeroCyan"}));
    EXPECT_EQ(*options.pSupportMaterials, std::vector<std::string>{"Tintora390"});
    EXPECT_EQ(options.n1, int16_t(machine.ModelResolutionX));
    EXPECT_EQ(options.n2, int16_t(machine.ModelResolutionY));
    EXPECT_EQ(options.b1, uint8_t(machine.ResolutionType));

    // Only the file changes between the calls, and the same options object is passed again, so
    // each call must read the colour afresh.
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "Resin Type", "Color",
                                   "VeroCyan");
    EXPECT_EQ(GetBuildOptions(&options), 1);
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "Resin Type", "Color",
                                   "Gone");
    EXPECT_EQ(GetBuildOptions(&options), -1);

    // No model material at all: no index, and the lists say why.
    std::filesystem::remove_all(m_Data / "Config/Alpha");
    EXPECT_EQ(GetBuildOptions(&options), -1);
    EXPECT_TRUE(options.pModelMaterials->empty());
    // The support list is filled even though the call returns -1, so that result does not mean the
    // options were left untouched.
    EXPECT_EQ(options.pSupportMaterials->size(), 1u);
    EXPECT_EQ(GetBuildOptions(nullptr), -1);
}

} // namespace

} // namespace offset_conversion_test
