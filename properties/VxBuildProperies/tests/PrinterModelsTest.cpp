/*
 * Checks the lookups of CPrinterModels against three sources: model files in the config folder,
 * names built into the program, and a names file that supplies its own tables. Each test writes
 * its files under the fixture's folder and then asks the object from App().Models(). Some answers
 * depend on earlier calls, because the object remembers the model last looked up, so the order of
 * the checks matters.
 */
#include "ConfigFixture.h"

namespace printer_models_test {

namespace {

class PrinterModelsTest : public ConfigFixture {};

TEST_F(PrinterModelsTest, InstalledModelsAndNamesFromTheConfigFolder) {
    // Alpha has an entry under [Machine Names] and is shown as "Alpha 2"; Beta has none and keeps
    // the name taken from its file. Alpha also lacks a platform type, which reads as -1. The types
    // 0 and 2000000000 are extremes that must not disturb the other lookups, and 0 yields no name.
    Write("Config/Varno Alpha.default", "[Machine Settings]\nMachine Type=12\n");
    Write("Config/Varno Beta.default", "[Machine Settings]\nMachine Type=14\nPlatform Type=4\n");
    Write("Config/Varno Zero.default", "[Machine Settings]\nMachine Type=0\n");
    Write("Config/Varno Huge.default", "[Machine Settings]\nMachine Type=2000000000\n");
    Write("Config/Names.ini", "[Machine Names]\nAlpha=Alpha 2\n[Material Names]\nKRM404=Clear\n");
    CPrinterModels& models = App().Models();
    EXPECT_EQ(models.ModelName(12, true, false), "Alpha 2");
    EXPECT_EQ(models.PlatformType(12), -1);
    EXPECT_EQ(models.ModelName(14, true, false), "Beta");
    EXPECT_EQ(models.PlatformType(14), 4);
    EXPECT_EQ(models.ModelName(0, true, false), "");
    EXPECT_EQ(models.ModelName(15, true, false), "");
    EXPECT_EQ(models.GuiMaterialName("KRM404"), "Clear");
    EXPECT_EQ(models.IntMaterialName("Clear"), "KRM404");
    // A material without an entry comes back under its own name.
    EXPECT_EQ(models.GuiMaterialName("Other"), "Other");
}

TEST_F(PrinterModelsTest, BuiltInNamesAndCodes) {
    CPrinterModels& models = App().Models();
    struct Row {
        int code;
        const char* name;
    } rows[] = {{3, "VESK 410"}, {2, "VESK 410"}, {16, "Trivane70"}, {17, "BELVON"},
                {25, "BELVON"},  {-1, "BELVON"},  {19, "Orvex9"}};
    // Codes 2 and 3 share a name, while 17, 25 and -1 all give "BELVON".
    for (const Row& r : rows)
        EXPECT_EQ(models.ModelName(r.code, false, false), r.name) << r.code;
    // The search by name ignores case and returns 2, the lower of the two codes that share this
    // name. "BELVON" stands for no single model, so it gives -1.
    EXPECT_EQ(CPrinterModels::PrinterVersion("vesk 410"), 2);
    EXPECT_EQ(CPrinterModels::PrinterVersion("VESK 450/T"), 4);
    EXPECT_EQ(CPrinterModels::PrinterVersion("BELVON"), -1);
    EXPECT_EQ(models.NumMaterials(16), 3);
    EXPECT_EQ(models.NumMaterials(10), 2);
    EXPECT_EQ(models.NumMaterials(12), 1);
    EXPECT_TRUE(models.IsZMMachine(19, false));
    EXPECT_FALSE(models.IsZMMachine(12, false));
}

TEST_F(PrinterModelsTest, ModeNamesAndSections) {
    CPrinterModels& models = App().Models();
    struct Row {
        unsigned mode;
        bool multiple, lamp;
        const char* section;
    } rows[] = {{3, false, true, "High Speed"},
                {9, true, false, "High Speed"},
                {9, true, true, "High Speed_One_LAMP"},
                {4, true, true, "Draft"},
                {2, true, false, "Multiple Materials Mode"},
                {5, true, true, "Automatic"},
                // 13: the long name of 13 itself, which has none
                {13, true, true, "_One_LAMP"}};
    for (const Row& r : rows)
        EXPECT_EQ(models.ModeSectionName(r.mode, r.multiple, r.lamp), r.section) << r.mode;
    EXPECT_EQ(models.ModeName(4, false), "");
    EXPECT_EQ(models.ModeName(4, true), "Draft");
    // The same object gave an empty name for mode 4 just above. It must pick up the dictionary
    // written now, so the miss may not be remembered.
    Write("Config/varno.ini", "[General]\nMode Dictionary=modes.ini\n");
    Write("Config/modes.ini", "[Long Mode Names]\nMode4=Quick\n");
    EXPECT_EQ(models.ModeName(4, false), "Quick");
}

TEST_F(PrinterModelsTest, NamesTablesFromAnEncodedNamesFile) {
    const std::string names = "[Machine Types]\r\nLast Type=20\r\nType20=Gamma\r\n"
                              "[Gamma]\r\nNumber of Materials=3\r\nMachine Type=2\r\nGroup=1\r\n"
                              "BMPIndex=4\r\n[Platform Types]\r\nLast Type=1\r\nType0=Desk\r\n"
                              "Type1=Floor\r\n";
    // The file is written encoded and with CRLF line ends; the names below match only if it is
    // decoded and the carriage returns are stripped.
    Write("Config/Names.ini", platform::encoded::EncodeBytes(
                                  names, platform::encoded::KeyFromText("Plomer Kastrudin")));
    CPrinterModels& models = App().Models();
    // This lookup has to come first: it makes type 20 the remembered model. Without it the check
    // on model 12 below would give false, as it does in BuiltInNamesAndCodes.
    EXPECT_EQ(models.ModelName(20, false, true), "Gamma");
    EXPECT_EQ(models.NumMaterials(20), 3);
    EXPECT_TRUE(models.IsZMMachine(12, false)); // the cache answers for the model last looked up
    // One past the "Last Type=20" of the file, whereas LastPlatformType returns its "Last Type=1"
    // unchanged.
    EXPECT_EQ(models.LastPrinterType(), 21);
    EXPECT_EQ(models.GroupIndex(20), 1);
    EXPECT_EQ(models.GroupIndex(99), -1);
    EXPECT_EQ(models.PlatformName(1, true), "Floor");
    EXPECT_EQ(models.LastPlatformType(), 1);
    // The list is indexed by machine type and holds the BMPIndex value as text.
    EXPECT_EQ(models.Images()[20], "4");
    EXPECT_EQ(models.ModelName(21, false, false), "BELVON");
    EXPECT_EQ(models.MachineKind(), -1);
}

} // namespace

} // namespace printer_models_test
