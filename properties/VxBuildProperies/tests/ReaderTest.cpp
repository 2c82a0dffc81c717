/*
 * Puts configuration files into a data folder, has the reader load them and compares fields of the
 * records that come out: process, machine and station settings. Two routes are used: App() loads
 * the configuration and keeps the current records, while ReadMainFrameVar fills records owned by
 * the caller. The larger checks are tables whose rows pair a getter with an expected number, so a
 * new case is mostly a new row. Because the application keeps what it has loaded, files must be in
 * place before App() is called, and the loops that change files reset it first.
 */
#include "ConfigFixture.h"

#include "VxBuildProperies/VxBuildProperies.h"

#include "platform/Encoded.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace reader_test {

namespace {

// One expected field. The getter receives all three records, so a single table can mix fields of
// each, and fields of different number types are compared as double. Expectations for many float
// fields are written like double(0.3f), which carries the same rounding as the field once it is
// widened.
struct FieldRow {
    const char* name;
    std::function<double(const MainFrame_Var&, const Machine_Var&, const GlobalProp&)> get;
    double expected;
};

// The argument is pasted after "f.", so array elements such as Offset_Edge[0] work as well as
// plain names. The conversion copies the value out, so no reference to a field leaves the lambda.
#define FRAME(field)                                                                               \
    [](const MainFrame_Var& f, const Machine_Var&, const GlobalProp&) { return double(f.field); }
// All three macros give lambdas of one signature, which is what lets them share FieldRow::get. The
// records a getter does not use stay unnamed, so they raise no unused-parameter warning.
#define MACHINE(field)                                                                             \
    [](const MainFrame_Var&, const Machine_Var& m, const GlobalProp&) { return double(m.field); }
#define GLOBAL(field)                                                                              \
    [](const MainFrame_Var&, const Machine_Var&, const GlobalProp& g) { return double(g.field); }

// Expected values: the fixture's keys, the constant defaults of the first
// layer, and the material file "Alpha/VeroClear.vmt" laid over them.
const FieldRow kFixtureRows[] = {
    // machine ini keys
    {"PrinterType", MACHINE(PrinterType), 12},
    {"HEAD_DPI", MACHINE(HEAD_DPI), double(300.5f)},
    {"HEAD_PPN", MACHINE(HEAD_PPN), 4},
    {"numScatterNozzles = 200 / HEAD_PPN", MACHINE(numScatterNozzles), 50},
    {"NUMBER_OF_NOZZLES", MACHINE(NUMBER_OF_NOZZLES), 192},
    {"SUPPORT_EVAP_FACTOR (key ends in a blank)", MACHINE(SUPPORT_EVAP_FACTOR), double(1.025f)},
    {"CONDENCE_PARAM", MACHINE(CONDENCE_PARAM), double(1.2f)},
    {"TIME_NEXT_PASS_X2 defaults to TIME_NEXT_PASS_X", MACHINE(TIME_NEXT_PASS_X2), double(2.5f)},
    {"SPEED_X[0]", MACHINE(SPEED_X[0]), 410},
    {"longPurgePeriod", MACHINE(longPurgePeriod), 1800},
    {"YInterlace", MACHINE(YInterlace), 7},
    {"EstimHeatingTime", MACHINE(EstimHeatingTime), 540},
    {"Additive Factor from the estimation section", MACHINE(Materl_Estim_Add_Factor), 5},
    {"Division Factor", MACHINE(Materl_Estim_Div_Factor), 8000},
    {"Support Ratio default, rounded to float", MACHINE(Materl_Estim_Spprt_Ratio), double(0.973f)},
    {"Max Tray Weight -1 read unsigned", MACHINE(fMaxTrayWeight), double(float(4294967295u))},
    {"fTravelOH[0] from the mode section", MACHINE(fTravelOH[0]), double(0.3f)},
    {"fTravelOH[1] defaults to fTravelOH[0]", MACHINE(fTravelOH[1]), double(0.3f)},
    {"fTravelOH[4] constant", MACHINE(fTravelOH[4]), double(0.66f)},
    {"AverageLayer[0]", MACHINE(AverageLayer[0]), 16},
    {"ModelResolutionX", MACHINE(ModelResolutionX), 600},
    {"ResolutionType", MACHINE(ResolutionType), 0},
    {"machine m_iEnableModes", MACHINE(m_iEnableModes), 3},
    // A layered file without "Platform Type" takes the machine type as its default.
    {"PlatFormType after layering", MACHINE(PlatFormType), 12},
    // A layered file without T1-T7 sets them all to 0.
    {"T[0] after layering", MACHINE(T[0]), 0},
    {"T[2] after layering", MACHINE(T[2]), 0},
    {"fAccelX constant", MACHINE(fAccelX), 2500},
    {"fWasteFullWeight constant", MACHINE(fWasteFullWeight), 9500},
    // process record
    {"iJobType", FRAME(iJobType), 0},
    {"BuildResX", FRAME(BuildResX), 600},
    {"BuildResY", FRAME(BuildResY), 300},
    {"ResolutionX", FRAME(ResolutionX), double(25.4f / 600.0f)},
    {"ResolutionZ", FRAME(ResolutionZ), double(16.0f / 1000.0f)},
    {"Selective Offset", FRAME(Offset_Edge[0]), double(-0.12f)},
    {"Min Model Size constant", FRAME(Offset_Edge[1]), 1},
    {"Offset X table extent 0", FRAME(iOffsetLutX[0][0]), double(0.1f)},
    {"Offset X table extent 1", FRAME(iOffsetLutX[0][1]), double(0.5f)},
    {"Offset X table offset 1", FRAME(iOffsetLutX[1][1]), double(0.2f)},
    {"Offset X table entry 2 cleared", FRAME(iOffsetLutX[0][2]), 0},
    {"Offset Y table", FRAME(iOffsetLutY[1][0]), double(0.1f)},
    {"Outline Gap X table", FRAME(iBarrierPxsLutX[1][0]), double(0.02f)},
    {"Outline Gap Y table missing", FRAME(iBarrierPxsLutY[0][0]), 0},
    {"Shrink Compensation 0.5 %", FRAME(Scale_FactorX), double(1.005f)},
    {"fScaleFactorCnst", FRAME(fScaleFactorCnst), double(1.005f)},
    {"Shrink Z default 0.2 %", FRAME(Scale_FactorZ), double(1.002f)},
    {"Scale_FactorY = HEAD_DPI x factorY x Scale_FactorX / 300", FRAME(Scale_FactorY),
     double(300.5f * 1.0f * 1.005f / 300)},
    {"vacancy distance 0", FRAME(pVacancyDist[0]), 0.4},
    {"vacancy distance 1", FRAME(pVacancyDist[1]), 0.8},
    {"vacancy distance 2", FRAME(pVacancyDist[2]), 0},
    {"vacancy size 1", FRAME(pVacancySize[1]), 0.1},
    {"VacancyVertDist", FRAME(VacancyVertDist), 0.5},
    {"Vacancy Wall Size -1 becomes 0.17", FRAME(distVacancyFromBorder), double(0.17f)},
    {"Vert. Wall Min Height -1 becomes 201", FRAME(min_vert_wall_height), 201},
    {"Matte Thickening model", FRAME(thickening_model[0]), double(0.8f)},
    {"Matte Thickening support", FRAME(thickening_supp[0]), double(0.6f)},
    {"Matte Thickening cover", FRAME(thick_cover[0]), 12},
    {"matte thickening copied to [3]", FRAME(thickening_model[3]), double(0.8f)},
    {"Full Glossy model thickening is 0", FRAME(thickening_model[2]), 0},
    {"Grid Style", FRAME(Grid_style), 1},
    {"Standard Grid SpaceX", FRAME(Grid_spaceX[0]), double(0.4f)},
    {"Heavy Grid SpaceX constant", FRAME(Grid_spaceX[1]), double(0.34f)},
    {"Interface WidthZ Up defaults to WidthZ", FRAME(Interf_widthZUp[0]), double(0.05f)},
    {"Grid type constant", FRAME(Grid_type[0]), 4},
    {"Carpet Height from the material file", FRAME(CarpetHeight), double(0.1f)},
    {"SendCarpet without protector", FRAME(SendCarpet), 1},
    {"Carpet Grid Width -1 becomes 0.5", FRAME(Carpet_grid_width), 0.5},
    {"Slope Angle Grad constant", FRAME(dSlopeAngleGrad), 70},
    {"Grid Step > Grid Wall kept", FRAME(dHollowGridStep), 15},
    {"Density from the material file", FRAME(MaxLessDensityModel), double(0.7f)},
    {"Density Support defaults to Density", FRAME(MaxLessDensitySuprt), double(0.7f)},
    {"APDistance from the material file", FRAME(m_fAutoLayoutDist), 2.5},
    {"SuitableForGrid from the material file", FRAME(m_iSutableforGrid), 80},
    {"SuitableForCarpet from the first layer", FRAME(m_iSutableforCarpet), 100},
    {"material modes", FRAME(m_iEnableModes), 3},
    {"hollow grid type", FRAME(hollow_grid_type), 4},
    {"phase grid width", FRAME(phase_Grid_widthX[0]), 1},
    // station settings
    {"IP_PORT", GLOBAL(iPort), 5001},
    {"Max File Size", GLOBAL(fMaxLogSizeMb), 5.5},
    {"Fill Gaps 100 becomes 1", GLOBAL(iFillGaps), 1},
    {"Wait", GLOBAL(iWaitTimeoutMs), 600000},
    {"Compression type", GLOBAL(iCompressionType), 1},
};

// Adds nothing to the fixture. TEST_F takes the suite name from the class, so this gives the
// reader tests a suite of their own.
class ReaderTest : public ConfigFixture {};

// Loads the complete fixture folder once and walks the table above. Keys, constant defaults and
// the layered material file are checked on the same result, so a wrong order of layers shows up
// here as well.
TEST_F(ReaderTest, FixtureFolderReadsTheKeysDefaultsAndMaterialLayer) {
    CopyFixture();
    MainFrame_Var frame;
    Machine_Var machine;
    // Fills both records from the application's current configuration, so the files must have been
    // copied before this call.
    GetMainFrameVar(&frame, &machine);
    const GlobalProp global = *GetGlobalProp();
    // The tolerance is one millionth of the expected value plus 1e-9. The fixed part is needed for
    // rows that expect 0, where the relative part vanishes; for 9500 the allowance is about
    // 0.0095. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row
    // name tells which one failed.
    for (const FieldRow& row : kFixtureRows)
        EXPECT_NEAR(row.get(frame, machine, global), row.expected,
                    std::fabs(row.expected) * 1e-6 + 1e-9)
            << row.name;
    // Texts do not fit the table of doubles, so they are checked one by one.
    EXPECT_STREQ(frame.m_sModelAsMaterial, "VeroClear");
    EXPECT_STREQ(global.sAddress, "192.168.7.20");
    EXPECT_EQ(global.sLogName.str(), "Varno"); // an empty value gives the base name
    EXPECT_EQ(global.sIniPath.str(), (m_Data / "Config/varno.ini").string());
}

TEST_F(ReaderTest, DefaultsMarkedForWriteBackAreWrittenIntoTheFileRead) {
    CopyFixture();
    // Called for its side effect: loading the configuration also writes the marked defaults back
    // to the ini. The file must therefore be read after this line, not before.
    App();
    platform::profile::Document ini(Read("Config/varno.ini"));
    // The last argument is what a missing key returns. An empty string there makes a key that was
    // not written back fail the comparison. The float is expected with six decimals, the form that
    // "%f" gives, so a change of number format fails here too.
    EXPECT_EQ(ini.GetString("Improve support", "Vert. Wall Min Height", ""), "201.000000");
    EXPECT_EQ(ini.GetString("Model Fining", "Vacancy Wall Size (mm)", ""), "0.170000");
    EXPECT_EQ(ini.GetString("Model Fining", "Look on Support", ""), "0");
    EXPECT_EQ(ini.GetString("Carpet", "Grid Width (mm)", ""), "0.500000");
    EXPECT_EQ(ini.GetString("Improve support", "Fill Gaps", ""), "1");
    EXPECT_NE(Read("Config/varno.ini").find("\r\n"), std::string::npos); // line ends kept
}

// Covers both ways into ReadMainFrameVar: a material name with no path, then a path with no name.
// The first layers the material over records that are already filled, the second treats the file
// as the first layer.
TEST_F(ReaderTest, EncodedMaterialFileIsLayeredAndItsWriteBackEncodedAgain) {
    CopyFixture();
    const std::string cyan = (m_Data / "Config/Alpha/VeroCyan.vmt").string();
    // A precondition of the test: with a plain file the reads below could pass without any
    // decoding taking place.
    ASSERT_TRUE(platform::encoded::IsEncodedFile(cyan));
    MainFrame_Var frame;
    Machine_Var machine;
    GlobalProp global;
    // Gives the layered read a complete first layer to work on. The material file holds just part
    // of the keys, and fields it does not set would otherwise keep whatever the fresh records
    // contain.
    GetMainFrameVar(&frame, &machine);
    ReadMainFrameVar(0, "VeroCyan", nullptr, &frame, &machine, &global, 0);
    // Unary plus yields a temporary copy of the field. The EXPECT macros bind references to their
    // arguments, and the records are packed so that fields can sit at unaligned offsets, where a
    // reference to the field itself is not possible.
    EXPECT_FLOAT_EQ(+frame.CarpetHeight, 0.12f);
    EXPECT_EQ(+frame.m_iEnableModes, 2);
    EXPECT_STREQ(frame.m_sSupportAsMaterial, "Tintora390");
    // The current record is untouched by a read into the caller's records.
    EXPECT_FLOAT_EQ(+GetMainFrmVar()->CarpetHeight, 0.1f);

    // A first-layer read of the encoded file itself writes defaults back into it.
    ReadMainFrameVar(0, nullptr, cyan.c_str(), &frame, &machine, &global, 0);
    // The write-back has to leave the file encoded. This is asserted before decoding, because the
    // text checks that follow mean nothing for a file that was left plain.
    ASSERT_TRUE(platform::encoded::IsEncodedFile(cyan));
    std::string plain;
    ASSERT_TRUE(bDecodeFile(cyan.c_str(), plain));
    EXPECT_NE(plain.find("Vert. Wall Min Height=201.000000"), std::string::npos);
    // The material's own value must survive the write-back: added defaults go beside the existing
    // keys and do not replace them.
    EXPECT_NE(plain.find("Height=0.12"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(m_Data / "Config/Alpha"))
        EXPECT_EQ(entry.path().filename().string().find("CMT"), std::string::npos)
            << "no plain copy is left beside it";
}

// A mix file is read by path, with 1 as the last argument where the material reads above pass 0.
// The coat phase values must then come from the coating file and not from the keys of the mix.
TEST_F(ReaderTest, CoatingFileOfAMixReplacesTheCoatPhaseKeys) {
    CopyFixture();
    MainFrame_Var frame;
    Machine_Var machine;
    GlobalProp global;
    GetMainFrameVar(&frame, &machine);
    const std::string mix = (m_Data / "Config/Mixes/Digital.cmt").string();
    ReadMainFrameVar(0, nullptr, mix.c_str(), &frame, &machine, &global, 1);
    EXPECT_EQ(+frame.iCoating, 2); // the coating file's two, not "Do Coating" 5
    EXPECT_STREQ(frame.coatMaterials[1], "VeroMagenta");
    EXPECT_FLOAT_EQ(+frame.MaxLessDensityModel, 0.6f);
    // Reading it twice gives the same ranges: they are cleared before each read.
    ReadMainFrameVar(0, nullptr, mix.c_str(), &frame, &machine, &global, 1);
    // Two ranges are expected after the second read as after the first. If the ranges were added
    // without clearing, the count would come to 4.
    EXPECT_EQ(+frame.shell_section[1].range_num, 2);
    // Index 3 is the first matte thickness: entries 0 to 2 hold glossy X, Y and Z, entries 3 to 5
    // the matte ones in the same order.
    EXPECT_FLOAT_EQ(+frame.coatPhaseThick[1][3], 0.25f);
}

// No file is written here, so the values come from the constant defaults alone. They differ from
// the fixture's on purpose of the check: a CarpetHeight of 0.06 here against 0.1 there shows which
// source was used.
TEST_F(ReaderTest, MissingConfigurationGivesTheConstantDefaults) {
    MainFrame_Var frame;
    Machine_Var machine;
    GetMainFrameVar(&frame, &machine);
    EXPECT_EQ(+machine.PrinterType, 2);
    EXPECT_FLOAT_EQ(+machine.HEAD_DPI, 298.4f);
    // Derived and not read: 200 / HEAD_PPN with the default HEAD_PPN of 2 gives 100.
    EXPECT_EQ(+machine.numScatterNozzles, 100);
    EXPECT_FLOAT_EQ(+frame.CarpetHeight, 0.06f);
    // A shrink percentage becomes a factor as 1 + percent / 100, so 1.003 stands for a default of
    // 0.3 %.
    EXPECT_FLOAT_EQ(+frame.Scale_FactorX, 1.003f);
    EXPECT_EQ(+frame.iJobType, 0);
    EXPECT_STREQ(GetGlobalProp()->sAddress, "UNKNOWN");
    // The test creates no folder itself, yet Config must exist once the configuration has been
    // asked for.
    EXPECT_TRUE(std::filesystem::is_directory(m_Data / "Config"));
}

// The mode chosen from the machine ini: a table of small machine inis.
TEST_F(ReaderTest, BuildModeSearchAndItsLimits) {
    // Each row is a whole machine ini and the mode it must lead to. EnabledModes is a bit mask in
    // which bit n allows mode n, given for the machine under "Machine Settings" and for the
    // material under "ResinParams". A material value of 2 has just bit 1 set, so the search ends
    // at mode 1. A value of 224 sets bits 5 to 7 and 192 sets bits 6 and 7, which leaves none of
    // the modes 0 to 4 allowed, and the requested 8 or 5 stands.
    struct Row {
        const char* name;
        const char* ini;
        int mode;
    } rows[] = {
        {"material allows only high speed",
         "[Machine Settings]\nMachine Type=12\n[ResinParams]\nEnabledModes=2\n", 1},
        {"printer type 1 forces mode 0",
         "[Machine Settings]\nMachine Type=1\n[Process]\nDefault Mode=1\n", 0},
        {"lamp variant without allowed modes keeps its mode",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=8\n"
         "[ResinParams]\nEnabledModes=224\n",
         8},
        {"mode 5 without allowed modes ends the search",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=5\n"
         "[ResinParams]\nEnabledModes=192\n",
         5},
        {"mode above 5 becomes 0",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=7\n", 0},
        {"multi-material printer forces mode 3", "[Machine Settings]\nMachine Type=10\n", 3},
        {"draft allowed",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=31\n[Process]\nDefault Mode=4\n", 4},
        // A negative mode is out of range like any other, never a negative bit
        // number nor the "no mode chosen" byte 255.
        {"negative mode with the multi-material bit becomes 0",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=-1\n", 0},
        {"negative mode searches the allowed modes",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=-4\n"
         "[ResinParams]\nEnabledModes=2\n",
         1},
    };
    for (const Row& r : rows) {
        // Drops the records loaded for the previous row. Without it App() would go on returning
        // them and the new ini would not be read.
        CVxBuildProperiesApp::ResetForTests();
        Write("Config/varno.ini", r.ini);
        // The chosen mode is held twice, as ResolutionType in the machine record and as iJobType
        // in the process record, and the two have to agree.
        EXPECT_EQ(+App().CurrentMachine().ResolutionType, r.mode) << r.name;
        EXPECT_EQ(+App().CurrentFrame().iJobType, r.mode) << r.name;
    }
}

// Rules of single keys, the re-reads of the multi-material and one-lamp
// sections and the layering of the material's files, each from a small
// configuration written here:
// printer type 12 is a one-material printer "Beta", type 10 a three-material
// printer "Multi", so each has its own folder of material files.
TEST_F(ReaderTest, KeyRulesReReadsAndMaterialLayering) {
    // A file to be written before the load, with its path relative to the data folder.
    struct File {
        const char* path;
        const char* text;
    };
    // One configuration and the fields its rule touches. A row without files depends on the ini
    // and the constant defaults alone, which keeps its outcome independent of any material layer.
    struct Row {
        const char* name;
        const char* ini;
        // The order in this list does not set the order of layering, since all files are on disk
        // before the load begins. Their paths decide: the support folder, the printer's folder or
        // Config itself.
        std::vector<File> files;
        // Also holds fields that must not change. In the multi-material row HEAD_PPN is first 4,
        // which gives 200 / 4 = 50 scatter nozzles; the re-read raises it to 8, but the count
        // stays at 50 and does not become 25.
        std::vector<FieldRow> expect;
    };
    // Maps machine types to names. The name is used twice, as the section that holds the number of
    // materials and as the folder under Config, so "Beta" here must match the "Config/Beta" paths
    // in the rows.
    const char* names = "[Machine Types]\nLast Type=12\nType10=Multi\nType12=Beta\n"
                        "[Multi]\nNumber of Materials=3\n[Beta]\nNumber of Materials=1\n";
    // Some expected numbers are worked out. A selective offset of 0.1 with model sizes 1 and 2
    // gives the points (1, 0) and (2, -0.1), so the offset enters the table with its sign turned.
    // A linear factor of 0.3 divided by 1.5 gives 0.2. Modes 31 without bits 0 and 1, high quality
    // and high speed, leave 28. A Z thickness of 0.00001 is too small to count, so the common 0.2
    // stays.
    const Row rows[] = {
        {"a layered file keeps the machine's grid style when the machine ini says so",
         "[Machine Settings]\nMachine Type=12\n[Grid]\nUse Support Grid Style=0\n"
         "[Improve support]\nGrid Style=1\n[Resin Type]\nColor=Mat\n",
         {{"Config/Beta/Mat.vmt", "[Improve support]\nGrid Style=2\n"}},
         {{"grid style of the machine", FRAME(Grid_style), 1}}},
        {"a layered file sets the grid style by default",
         "[Machine Settings]\nMachine Type=12\n[Improve support]\nGrid Style=1\n"
         "[Resin Type]\nColor=Mat\n",
         {{"Config/Beta/Mat.vmt", "[Improve support]\nGrid Style=2\n"}},
         {{"grid style of the material", FRAME(Grid_style), 2}}},
        {"a selective offset without tables becomes a two-point table",
         "[Machine Settings]\nMachine Type=12\n[High Quality]\nSelective Offset (mm)=0.1\n"
         "Min Model Size (mm)=1\nMax Model Size (mm)=2\nOutline Gap size (mm)=0.09\n",
         {},
         {{"selective offset", FRAME(Offset_Edge[0]), double(0.1f)},
          {"offset X extent 0", FRAME(iOffsetLutX[0][0]), 1},
          {"offset X extent 1", FRAME(iOffsetLutX[0][1]), 2},
          {"offset X offset 0", FRAME(iOffsetLutX[1][0]), 0},
          {"offset X offset 1", FRAME(iOffsetLutX[1][1]), double(-0.1f)},
          {"offset Y offset 1", FRAME(iOffsetLutY[1][1]), double(-0.1f)},
          {"outline gap X extent 1", FRAME(iBarrierPxsLutX[0][1]), 2},
          {"outline gap Y gap", FRAME(iBarrierPxsLutY[1][1]), double(0.09f)},
          {"min model size", FRAME(Offset_Edge[1]), 1}}},
        {"coating thicknesses per axis, the matte ones falling back to the glossy",
         "[Machine Settings]\nMachine Type=12\n[Coat Phase]\nDo Coating=1\nMaterial_0=Coat\n"
         "Thickness_0=0.2\nThicknessY_0=0.3\nThicknessZ_0=0.00001\nMatte ThicknessZ_0=0.5\n",
         {},
         {{"coatings", FRAME(iCoating), 1},
          {"glossy X", FRAME(coatPhaseThick[0][0]), double(0.2f)},
          {"glossy Y", FRAME(coatPhaseThick[0][1]), double(0.3f)},
          {"glossy Z keeps the common value", FRAME(coatPhaseThick[0][2]), double(0.2f)},
          {"matte X from glossy X", FRAME(coatPhaseThick[0][3]), double(0.2f)},
          {"matte Y from glossy Y", FRAME(coatPhaseThick[0][4]), double(0.3f)},
          {"matte Z", FRAME(coatPhaseThick[0][5]), double(0.5f)}}},
        {"the multi-material re-read takes two thirds of a fresh linear factor by default",
         "[Machine Settings]\nMachine Type=10\n[High Speed]\n"
         "Shrink Compensation X linear factor=0.3\n",
         {},
         {{"linear factor", FRAME(fScaleFactorLnr), double(float(0.3f / 1.5))}}},
        {"the multi-material re-read of a linear factor given there",
         "[Machine Settings]\nMachine Type=10\n[High Speed]\n"
         "Shrink Compensation X linear factor=0.3\n[Multiple Materials Mode]\n"
         "Shrink Compensation X linear factor=0.6\n",
         {},
         {{"linear factor", FRAME(fScaleFactorLnr), double(0.6f)}}},
        {"vacancy looks into the support as deep as the sample size",
         "[Machine Settings]\nMachine Type=12\n[Model Fining]\nLook on Support=1\n"
         "[Improve support]\nMin sample size=4\n",
         {},
         {{"support depth", FRAME(maxVacancySupportDepth), 4}}},
        {"an air support grid has no grid type 4 and no fine grid",
         "[Machine Settings]\nMachine Type=12\n[Improve support]\nAir Support Grid=1\n"
         "[Standard Grid]\nApply Fine Grid=1\n",
         {},
         {{"grid type", FRAME(Grid_type[0]), 0},
          {"fine grid", FRAME(do_Fine_grid[0]), 0},
          {"air grid", FRAME(bAirSpprtGrid), 1}}},
        {"no carpet without a height",
         "[Machine Settings]\nMachine Type=12\n[Carpet]\nHeight=0\n",
         {},
         {{"carpet kind", FRAME(SendCarpet), 0}}},
        {"a carpet with its protector by default",
         "[Machine Settings]\nMachine Type=12\n",
         {},
         {{"carpet kind", FRAME(SendCarpet), 2}}},
        {"a material for mixing only allows neither high quality nor high speed",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=31\n[Resin Type]\nColor=Zm\n",
         {{"Config/Beta/Zm.vmt", "[ResinParams]\nUseInZMOnly=1\n"}},
         {{"material modes", FRAME(m_iEnableModes), 28},
          {"mixing only", FRAME(m_buseinZMOnly), 1}}},
        {"a one-material printer without its own modes allows high quality and high speed",
         "[Machine Settings]\nMachine Type=12\n",
         {},
         {{"machine modes", MACHINE(m_iEnableModes), 3}}},
        {"a multi-material printer reads the multi-material section again",
         "[Machine Settings]\nMachine Type=10\nHEAD_PPN=4\n"
         "[Multiple Materials Mode]\nHEAD_PPN=8\nShrink Compensation (%)=1\nTravel OH=0.4\n"
         "Density=0.45\n[High Speed]\nTravel OH=0.3\nDensity=0.2\n",
         {},
         {{"mode forced to 3", MACHINE(ResolutionType), 3},
          {"machine modes of a multi-material printer", MACHINE(m_iEnableModes), 15},
          {"HEAD_PPN re-read", MACHINE(HEAD_PPN), 8},
          {"scatter nozzles not recomputed", MACHINE(numScatterNozzles), 50},
          {"shrink re-read", FRAME(Scale_FactorX), double(1.01f)},
          {"constant shrink follows", FRAME(fScaleFactorCnst), double(1.01f)},
          {"density re-read", FRAME(MaxLessDensityModel), double(0.45f)},
          {"second pass of the machine block stands", MACHINE(fTravelOH[0]), double(0.4f)}}},
        {"a multi-material mode on a one-material printer reads only the second pass there",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=2\n"
         "[Multiple Materials Mode]\nHEAD_PPN=8\nTravel OH=0.4\nShrink Compensation (%)=1\n",
         {},
         {{"mode kept", MACHINE(ResolutionType), 2},
          {"HEAD_PPN not re-read", MACHINE(HEAD_PPN), 2},
          {"shrink not re-read", FRAME(Scale_FactorX), double(1.003f)},
          {"second pass of the machine block", MACHINE(fTravelOH[0]), double(0.4f)}}},
        {"a one-lamp mode reads its own section again",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=8\n"
         "[High Quality]\nSelective Offset (mm)=-0.2\n"
         "[High Quality_One_LAMP]\nShrink Compensation (%)=1\nMax Model Size (mm)=3\n",
         {},
         {{"one-lamp mode", MACHINE(ResolutionType), 8},
          {"shrink from the one-lamp section", FRAME(Scale_FactorX), double(1.01f)},
          {"selective offset takes its one-lamp default", FRAME(Offset_Edge[0]), double(-0.14f)},
          {"max model size", FRAME(Offset_Edge[2]), 3}}},
        {"a one-lamp mode without its section changes nothing",
         "[Machine Settings]\nMachine Type=12\nEnabledModes=255\n[Process]\nDefault Mode=8\n"
         "[High Quality]\nSelective Offset (mm)=-0.2\n",
         {},
         {{"one-lamp mode", MACHINE(ResolutionType), 8},
          {"shrink of the mode section", FRAME(Scale_FactorX), double(1.003f)},
          {"selective offset of the mode section", FRAME(Offset_Edge[0]), double(-0.2f)},
          {"max model size default", FRAME(Offset_Edge[2]), 2}}},
        {"multi-support without a support name layers Tintora390, then the material's file",
         "[Machine Settings]\nMachine Type=12\nMultiSupport=1\n[Resin Type]\nColor=Mat\n"
         "Support=\n",
         {{"Config/Beta/Support/Tintora390.vmt",
           "[Carpet]\nHeight=0.3\n[Hollow]\nShield Thickness=1.5\n"},
          {"Config/Beta/Mat.vmt", "[Hollow]\nShield Thickness=2\n"}},
         {{"carpet from the support file", FRAME(CarpetHeight), double(0.3f)},
          {"shield from the material file", FRAME(shieldThick), 2}}},
        {"multi-support: the material-with-support file stands in for the material's own",
         "[Machine Settings]\nMachine Type=12\nMultiSupport=1\n[Resin Type]\nColor=Mat\n"
         "Support=Other\n",
         {{"Config/Beta/Support/Other.vmt", "[Carpet]\nHeight=0.3\n"},
          {"Config/Beta/Mat_Other.vmt", "[Hollow]\nShield Thickness=2.5\n"},
          {"Config/Beta/Mat.vmt", "[Hollow]\nShield Thickness=2\n[Carpet]\nThicken=5\n"}},
         {{"carpet from the support file", FRAME(CarpetHeight), double(0.3f)},
          {"shield from the material-with-support file", FRAME(shieldThick), 2.5},
          {"material's own file not read", FRAME(CarpetThicken), 2}}},
        {"without multi-support the generic file comes first, then the printer's",
         "[Machine Settings]\nMachine Type=12\n[Resin Type]\nColor=Mat\n",
         {{"Config/Mat.vmt", "[Carpet]\nHeight=0.3\nThicken=4\n"},
          {"Config/Beta/Mat.vmt", "[Carpet]\nHeight=0.5\n"}},
         {{"the printer's file stands", FRAME(CarpetHeight), 0.5},
          {"the generic file's other keys stay", FRAME(CarpetThicken), 4}}},
    };
    for (const Row& r : rows) {
        // The order matters: forget the loaded records, empty the folder, write this row's files,
        // and then let App() load them.
        CVxBuildProperiesApp::ResetForTests();
        // Material files of earlier rows share names such as Mat.vmt. One left behind could be
        // layered into a later row and change its result.
        std::filesystem::remove_all(m_Data / "Config");
        Write("Config/Names.ini", names);
        Write("Config/varno.ini", r.ini);
        for (const File& file : r.files)
            Write(file.path, file.text);
        // This first App() call after the reset does the load. The three records are copied, so
        // the getters below work on one fixed result.
        const MainFrame_Var frame = App().CurrentFrame();
        const Machine_Var machine = App().CurrentMachine();
        const GlobalProp global = App().CurrentGlobal();
        // Same tolerance as for the fixture table. The message carries both the row and the field,
        // since several rows check fields of the same name.
        for (const FieldRow& e : r.expect)
            EXPECT_NEAR(e.get(frame, machine, global), e.expected,
                        std::fabs(e.expected) * 1e-6 + 1e-9)
                << r.name << ": " << e.name;
    }
}

// Double drop doubles the model resolution in X, 600 to 1200, while the pitch of the build stays
// at 25.4 / 600, about 0.0423 mm per dot.
TEST_F(ReaderTest, ResolutionsFromDoubleDropAnd600Dpi) {
    Write("Config/varno.ini", "[Machine Settings]\nMachine Type=12\nEnabledModes=3\n"
                              "[Process]\nBuild Resolution X=600\nBuild Resolution Y=600\n"
                              "Default Mode=0\n[High Quality]\nDo DoubleDrop=1\n");
    const MainFrame_Var& f = App().CurrentFrame();
    EXPECT_FLOAT_EQ(+f.BuildResY, 600);
    EXPECT_FLOAT_EQ(+f.ResolutionX, 25.4f / 600);
    EXPECT_FLOAT_EQ(+f.ResolutionY, 25.4f / 600);
    EXPECT_FLOAT_EQ(+App().CurrentMachine().ModelResolutionX, 1200);
}

// Values outside their range are handled in more than one way. HEAD_PPN 0 and resolution 0 fall
// back to the defaults 2 and 600, while a slope of 120 and a coating count of 12 are cut to the
// limits 90 and 10.
TEST_F(ReaderTest, OutOfRangeValuesKeepTheirDefaults) {
    Write("Config/varno.ini", "[Machine Settings]\nHEAD_PPN=0\n[Process]\nBuild Resolution X=0\n"
                              "[Insertion]\nGrid Step=5\nGrid Wall=5\nSlope Angle Grad=120\n"
                              "Offset=1\nOutline Thickness=3\n[Coat Phase]\nDo Coating=12\n");
    const MainFrame_Var& f = App().CurrentFrame();
    const Machine_Var& m = App().CurrentMachine();
    EXPECT_EQ(+m.HEAD_PPN, 2);
    // HEAD_PPN is the divisor of 200 / HEAD_PPN, so the 0 must be replaced before the division;
    // 200 / 2 gives 100.
    EXPECT_EQ(+m.numScatterNozzles, 100);
    EXPECT_FLOAT_EQ(+f.BuildResX, 600);
    // A grid step has to be larger than the wall. With both at 5 the two are set to 0, where the
    // fixture's step of 15 is kept.
    EXPECT_FLOAT_EQ(+f.dHollowGridStep, 0);
    EXPECT_FLOAT_EQ(+f.dHollowGridWall, 0);
    EXPECT_FLOAT_EQ(+f.dSlopeAngleGrad, 90);
    EXPECT_FLOAT_EQ(+f.dOutlineThickness, 0.5f);
    // The coating arrays have ten entries, so a larger count would lead loops over them past the
    // end.
    EXPECT_EQ(+f.iCoating, 10);
}

TEST_F(ReaderTest, OverlongTextsAreCutToTheirFields) {
    // Longer than each of the three fields checked below, so all of them have to be cut.
    const std::string longName(500, 'n');
    Write("Config/varno.ini", "[Improve support]\nSupport Material=" + longName +
                                  "\n[Process]\nModel Material Path=" + longName +
                                  "\n[Port]\nIP_ADDRESS=" + longName + "\n");
    const MainFrame_Var& f = App().CurrentFrame();
    // The lengths 99, 199 and 255 leave one byte for the terminator in fields of 100, 200 and 256
    // bytes. strlen relies on that terminator, so the check covers it too.
    EXPECT_EQ(std::strlen(f.m_sSupportAsMaterial), 99u);
    EXPECT_EQ(std::strlen(f.m_sModelAsMaterial), 199u);
    EXPECT_EQ(std::strlen(App().CurrentGlobal().sAddress), 255u);
}

// German number format uses a decimal comma. A parse that follows the process locale would stop at
// the point in "0.5" and give 0.
TEST_F(ReaderTest, ReadsNumbersInTheCLocaleUnderAGermanProcessLocale) {
    // Copied into a string because the text that setlocale returns may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Returns null when the locale is not installed and then leaves the current one in place, so
    // stopping here needs no restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup makes it";
    Write("Config/varno.ini", "[Carpet]\nHeight=0.5\n");
    // The load has to happen while the German locale is set. The value is kept in a local so that
    // the locale can be restored before the check.
    const float height = App().CurrentFrame().CarpetHeight;
    // The locale belongs to the whole process, so leaving it changed would affect the tests that
    // run later.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_FLOAT_EQ(height, 0.5f);
}

TEST_F(ReaderTest, ExcludedMaterialsAreTrimmedAndSetOnce) {
    CopyFixture();
    // Names are trimmed when the list is read, but the name asked for is compared as given. That
    // is why " OldResin " with its blanks is not found below.
    EXPECT_TRUE(App().IsExcluded("OldResin"));
    EXPECT_TRUE(App().IsExcluded("Retired"));
    EXPECT_FALSE(App().IsExcluded(" OldResin "));
    EXPECT_FALSE(App().IsExcluded("VeroClear"));
}

TEST_F(ReaderTest, SetModeAndSetMachineVar) {
    CopyFixture();
    // The low 16 bits of 0x1FFFF are 0xFFFF, which is -1 as a signed 16-bit number, and -1 is the
    // mode expected back.
    EXPECT_EQ(SetMode(0x1FFFF), -1);
    EXPECT_EQ(+GetMashineVar()->ResolutionType, -1);
    // The process record holds the mode in one byte, where -1 becomes 255.
    EXPECT_EQ(+GetMainFrmVar()->iJobType, 255);
    // Back to a valid mode before the machine record is copied, so that the copy does not carry
    // the -1 into SetMachineVar.
    SetMode(0);
    Machine_Var m = *GetMashineVar();
    m.AverageLayer[0] = 30;
    m.Scale_FactorX = 1.01f;
    m.Offset_Edge[2] = 3;
    // Passing the edited copy must also renew the process fields derived from the machine record,
    // which the next checks read through GetMainFrmVar.
    SetMachineVar(&m);
    // Layer thickness goes from micrometres to millimetres: 30 / 1000 gives 0.03.
    EXPECT_FLOAT_EQ(+GetMainFrmVar()->ResolutionZ, 0.03f);
    EXPECT_FLOAT_EQ(+GetMainFrmVar()->fScaleFactorCnst, 1.01f);
    EXPECT_FLOAT_EQ(+GetMainFrmVar()->Offset_Edge[2], 3);
    EXPECT_EQ(GetMashineVer(), 12);
}

} // namespace

} // namespace reader_test
