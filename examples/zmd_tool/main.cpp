// zmd_tool: the material-mix designer's editing core on the command line.
//
// Global options, anywhere on the line: --ini DIR, --data DIR,
// --view Top|Front|Left, --primary K, --draw-with K, --proceed, --seed N.
// Commands that change a unit rewrite it in place and print
// "size=X,Y,Z" and "totals=T0,T1,T2,T3,T4".
// Bad input: one line "zmd_tool: REASON", exit 2. A question answered Cancel
// (no --proceed) or a name the save dialog refuses: exit 3, nothing changed.
#include "ZMManager/IZMManager.h"
#include "ZMManager/ZMUnitFile.h"
#include "ZMdesign/Designer.h"
#include "ZMdesign/DesignerDatabase.h"
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/MachineQuery.h"
#include "ZMdesign/ParticlePlacement.h"
#include "ZMdesign/SliceEditing.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A Failure that names no other code gets this one, and main also returns it for standard
// exceptions, so 3 is left to mean a refusal alone.
constexpr int kExitBadInput = 2;
constexpr int kExitRefused = 3;

// A command's failure: the line to print and the exit code.
struct Failure {
    std::string reason;
    int code = kExitBadInput;
    bool wrongCommandLine = false; // the usage follows the reason
};

// Options after the command name: flags with their values, and the rest in order.
class Arguments {
public:
    // Walks the words once, using the command's arity table to decide how many following words
    // belong to each option. With "--size" mapped to 3, the words "--size 4 5 6 u" store 4, 5 and
    // 6 under "--size" and leave "u" as positional.
    Arguments(std::vector<std::string> words, const std::map<std::string, int>& arity)
        : m_Words(std::move(words)) {
        for (std::size_t i = 0; i < m_Words.size(); ++i) {
            auto it = arity.find(m_Words[i]);
            if (it == arity.end()) {
                // A lone "--" and words with a single dash pass as positional, so a negative
                // number or a cell such as "-1,2" can be given without being taken for an option.
                if (m_Words[i].size() > 2 && m_Words[i].rfind("--", 0) == 0)
                    throw Failure{"unknown option " + m_Words[i], kExitBadInput, true};
                m_Positional.push_back(m_Words[i]);
                continue;
            }
            std::vector<std::string> values;
            for (int k = 0; k < it->second; ++k) {
                if (i + 1 >= m_Words.size())
                    throw Failure{it->first + " needs " + std::to_string(it->second) + " value(s)",
                                  kExitBadInput, true};
                // The next word is taken as it stands, even when it begins with "--"; the step of
                // i keeps the loop from reading it again.
                values.push_back(m_Words[++i]);
            }
            // An option given twice keeps the values of its last use, since the assignment
            // replaces the earlier ones.
            m_Options[it->first] = values;
        }
    }
    bool Has(const std::string& name) const { return m_Options.count(name) != 0; }
    const std::vector<std::string>& Values(const std::string& name) const {
        return m_Options.at(name);
    }
    // The at() calls throw std::out_of_range for an option that was not given or that takes no
    // value. A command must therefore test Has() first or list the option as required in the
    // command table.
    std::string Value(const std::string& name) const { return m_Options.at(name).at(0); }
    const std::vector<std::string>& Positional() const { return m_Positional; }
    // Positional words are not counted in advance; each command finds a missing one here, and
    // `what` names it in the message.
    std::string At(std::size_t i, const char* what) const {
        if (i >= m_Positional.size())
            throw Failure{std::string("missing ") + what, kExitBadInput, true};
        return m_Positional[i];
    }

private:
    std::vector<std::string> m_Words;
    std::map<std::string, std::vector<std::string>> m_Options;
    std::vector<std::string> m_Positional;
};

// Parses a decimal number and refuses what does not fit 32 bits, so that callers can cast the
// result to int without changing it.
long long ToInt(const std::string& text, const char* what) {
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise make a good number fail.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer catches trailing text: "12x" stops at the x and is refused. Empty text needs
    // its own test, because there the end pointer already stands on the terminator.
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        throw Failure{std::string(what) + " must be a whole number, not \"" + text + "\""};
    return value;
}

float ToFloat(const std::string& text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated comparison so that "nan" fails too, since every ordered comparison with
    // it is false. Zero is refused as well, so a caller that allows zero must handle it before
    // calling.
    if (text.empty() || *end != '\0' || !(value > 0) || value > 1e6)
        throw Failure{std::string(what) + " must be a positive number, not \"" + text + "\""};
    return float(value);
}

// A resolution the unit reader takes back: a unit written with another
// could not be opened again.
float ToDpi(const std::string& text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The range test is negated for the same reason as in ToFloat: "nan" is neither above nor
    // below a limit and would slip past two separate tests.
    if (text.empty() || *end != '\0' || !(value >= kZMMinDpi && value <= kZMMaxDpi))
        throw Failure{std::string(what) + " must be a number from " +
                      std::to_string(int(kZMMinDpi)) + " to " + std::to_string(int(kZMMaxDpi)) +
                      ", not \"" + text + "\""};
    return float(value);
}

// Keeps empty parts and returns at least one part: "a,,b" gives "a", "" and "b", and empty text
// gives a single empty part. Number parsers built on it therefore refuse a stray comma, because
// ToInt does not accept empty text.
std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For the last part `end` is npos, and the very large length that results is cut by substr
        // to the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The result holds at least one number, because SplitText gives at least one part and an empty one
// makes ToInt throw. CommandRandomize relies on this when it takes the last element.
std::vector<int> ToInts(const std::string& text, const char* what) {
    std::vector<int> values;
    for (const std::string& part : SplitText(text, ','))
        values.push_back(int(ToInt(part, what)));
    return values;
}

// "0,2,5-7"
std::vector<int> ParseSliceList(const std::string& text) {
    // The order of the text and any repeated numbers are kept: "5,2,2" gives 5, 2, 2. Whether the
    // slices exist in the unit is not checked here, as no document is at hand.
    std::vector<int> slices;
    for (const std::string& part : SplitText(text, ',')) {
        // The search starts at the second character so that a leading minus is read as a sign.
        // "-3" is then one number, while in "5-7" the dash at index 1 splits it into 5 and 7.
        const std::size_t dash = part.find('-', 1);
        if (dash == std::string::npos) {
            slices.push_back(int(ToInt(part, "a slice")));
            continue;
        }
        const long long first = ToInt(part.substr(0, dash), "a slice");
        const long long last = ToInt(part.substr(dash + 1), "a slice");
        // The width limit keeps a mistyped range from filling memory before the unit's real slice
        // count has been looked at. A range of one slice such as "4-4" is allowed.
        if (first < 0 || last < first || last - first > 100000)
            throw Failure{"slice range \"" + part + "\" is not first-last"};
        for (long long s = first; s <= last; ++s)
            slices.push_back(int(s));
    }
    return slices;
}

std::string Joined(const int* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// What every command shares: the options before and after the command.
struct Context {
    // -1 means that no --view was given, and ApplyRunSettings then leaves the document's view as
    // it is. The optional fields do the same job for options where 0 is a usable value.
    int view = -1;
    std::optional<int> primary, drawWith;
    bool proceed = false;
    std::optional<uint32_t> seed;
    // Set by the designer's confirm handler when a question is answered Cancel, and read by
    // OperationFailure, which turns it into the question's text and exit code 3.
    bool declined = false;
    std::string declinedText;
};

// Holds the steps the commands share: make a designer, open a unit on it, run one operation and
// save through Finish. It keeps only a reference to the Context, which must live longer, and the
// confirm handler it installs captures `this`, so the Tool must also outlive the designers it
// makes.
class Tool {
public:
    explicit Tool(Context& context) : m_Context(context) {}

    std::unique_ptr<zmd::CDesigner> MakeDesigner(const std::string& root = "") {
        // An empty root selects the default database; save and list pass their --root value here
        // to work on another one.
        std::unique_ptr<IZMManager> database(root.empty() ? CreateZMManager()
                                                          : CreateZMManagerAt(root));
        auto designer =
            std::make_unique<zmd::CDesigner>(platform::folders::IniFolder(), std::move(database));
        // Stands in for the dialog: with --proceed each question is answered yes, otherwise
        // Cancel. The text is stored because the operation itself only reports that it failed.
        designer->SetConfirmHandler([this](const std::string& text) {
            if (m_Context.proceed)
                return true;
            m_Context.declined = true;
            m_Context.declinedText = text;
            return false;
        });
        // The designer's start: a fresh log, the previous one kept as "Old...".
        zmd::CDesignerLog& log = designer->Log();
        log.Open(zmd::DesignerLogPath());
        log.WriteLogLine("Init Instance succeeded");
        log.WriteLogLine("ZMManager created");
        log.WriteLogLine("Total Basic Materials: " +
                         std::to_string(designer->MaterialList().size()));
        designer->LoadUnitSettings();
        return designer;
    }

    // Opens a unit with this run's view and drawing settings.
    std::unique_ptr<zmd::CZMdesignDoc> Open(zmd::CDesigner& designer, const std::string& path) {
        auto doc = std::make_unique<zmd::CZMdesignDoc>(designer, DocumentSeed());
        if (!doc->OnOpenDocument(path))
            throw Failure{doc->Error()};
        // Applied after the unit is read, because the slot limits for --primary and --draw-with
        // depend on the number of model materials in that unit.
        ApplyRunSettings(*doc);
        return doc;
    }

    // This run's drawing settings on `settings` of a unit with `models`
    // model materials.
    void ApplyRunDrawing(zmd::UnitSettings& settings, int models) {
        // A unit has two slots more than it has model materials, capped at kSlotCount. With two
        // models the slots are 0 to 3, so "--primary 4" is refused with "must be a slot 0 .. 3".
        const int slotCount = std::min(models + 2, zmd::kSlotCount);
        auto slot = [&](int k, const char* what) {
            if (k < 0 || k >= slotCount)
                throw Failure{std::string(what) + " must be a slot 0 .. " +
                              std::to_string(slotCount - 1)};
            return k;
        };
        if (m_Context.primary)
            settings.PrimaryMaterial = slot(*m_Context.primary, "--primary");
        if (m_Context.drawWith)
            settings.DrawWith = slot(*m_Context.drawWith, "--draw-with");
    }

    void ApplyRunSettings(zmd::CZMdesignDoc& doc) {
        ApplyRunDrawing(doc.Settings(), doc.Settings().ModelCount);
        if (m_Context.view >= 0)
            doc.SetViewDirection(m_Context.view, true);
    }

    // Particle placement starts from seed 0 unless the run gives one, so the
    // same settings give the same unit.
    uint32_t DocumentSeed() const { return m_Context.seed.value_or(1); }
    uint32_t ParticleSeed() const { return m_Context.seed.value_or(0); }

    // The failure of an operation: a declined question or the document's reason.
    Failure OperationFailure(const zmd::CZMdesignDoc& doc) const {
        if (m_Context.declined) {
            std::string text = m_Context.declinedText;
            // The question may span several lines, while the failure has to be printed as one.
            for (char& c : text)
                if (c == '\n')
                    c = ' ';
            return {text, kExitRefused};
        }
        return {doc.Error()};
    }

    // Callers pass the operation's result as `ok`, so the edit has already been made in memory
    // when this runs. Throwing before the save is what leaves the unit's file unchanged after a
    // failed or declined operation.
    int Finish(zmd::CZMdesignDoc& doc, bool ok) {
        if (!ok)
            throw OperationFailure(doc);
        if (!doc.OnSaveDocument(doc.PathName()))
            throw Failure{doc.Error()};
        PrintShape(doc);
        return 0;
    }

    static void PrintShape(const zmd::CZMdesignDoc& doc) {
        const zmd::UnitSettings& s = doc.Settings();
        std::printf("size=%d,%d,%d\n", s.SizeX, s.SizeY, s.SizeZ);
        std::printf("totals=%s\n", Joined(s.Totals.data(), zmd::kSlotCount).c_str());
    }

private:
    Context& m_Context;
};

// Fills the designer's settings first and makes the document from that designer afterwards. The
// sizes are only checked to be whole numbers here; a refusal by OnNewDocument is reported with the
// document's own reason.
int CommandNew(Tool& tool, const Arguments& args) {
    const std::string out = args.At(0, "the unit to write");
    if (!args.Has("--models"))
        throw Failure{"--models N is needed"};
    const int models = int(ToInt(args.Value("--models"), "--models"));
    if (models < 1 || models > zmd::kMaxModelMaterials)
        throw Failure{"--models must be 1, 2 or 3"};
    auto designer = tool.MakeDesigner();
    // The count is set before Settings() is fetched, so the options below are written on top of
    // the settings for that number of materials.
    designer->SetModelMaterialCount(models);
    zmd::UnitSettings& s = designer->Settings();
    if (args.Has("--size")) {
        const auto& v = args.Values("--size");
        s.SizeX = int(ToInt(v[0], "X"));
        s.SizeY = int(ToInt(v[1], "Y"));
        s.SizeZ = int(ToInt(v[2], "Z"));
    }
    if (args.Has("--dpi")) {
        const auto& v = args.Values("--dpi");
        s.DpiX = ToDpi(v[0], "DPI X");
        s.DpiY = ToDpi(v[1], "DPI Y");
        s.DpiZ = ToDpi(v[2], "DPI Z");
    }
    if (args.Has("--materials")) {
        const auto names = SplitText(args.Value("--materials"), ',');
        // The count must match exactly, since the loop below reads one name for each model
        // material: "--models 2 --materials A" stops here.
        if (int(names.size()) != models)
            throw Failure{"--materials must name " + std::to_string(models) + " material(s)"};
        for (int i = 0; i < models; ++i)
            s.ModelMaterial[i] = names[i];
    }
    // Run on the designer's settings before the document exists, so that a bad slot is reported
    // before a unit is created.
    tool.ApplyRunDrawing(s, models);
    zmd::CZMdesignDoc doc(*designer, tool.DocumentSeed());
    if (!doc.OnNewDocument())
        throw Failure{doc.Error()};
    tool.ApplyRunSettings(doc);
    if (!doc.OnSaveDocument(out))
        throw Failure{doc.Error()};
    Tool::PrintShape(doc);
    return 0;
}

// Reads only: it does not go through Finish, so the unit's file is not rewritten.
int CommandInfo(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const zmd::UnitSettings& s = doc->Settings();
    std::printf("size=%d,%d,%d\n", s.SizeX, s.SizeY, s.SizeZ);
    std::printf("dpi=%.2f,%.2f,%.2f\n", s.DpiX, s.DpiY, s.DpiZ);
    std::printf("models=%d\n", s.ModelCount);
    std::string names;
    for (int i = 0; i < s.ModelCount; ++i)
        names += (i ? "," : "") + s.ModelMaterial[i];
    std::printf("materials=%s\n", names.c_str());
    std::printf("random=%d\n", int(s.Random));
    std::printf("totals=%s\n", Joined(s.Totals.data(), zmd::kSlotCount).c_str());
    if (args.Has("--per-slice")) {
        const auto& counts = doc->PerSliceCounts();
        for (std::size_t i = 0; i < counts.size(); ++i)
            std::printf("slice %zu=%s\n", i, Joined(counts[i].data(), zmd::kSlotCount).c_str());
    }
    return 0;
}

int CommandDump(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    int w, h, d;
    // The width, height and depth are those of the current view, so --view changes both the shape
    // of the printed slice and the range that --slice may take.
    doc->GetViewSize(w, h, d);
    const int s = int(ToInt(args.Value("--slice"), "--slice"));
    // The width is widened before the multiplication so that a large slice does not overflow int.
    // The buffer must hold the whole slice, as GetSlice gets only a pointer and no length.
    std::vector<uint8_t> cells(std::size_t(w) * h);
    if (s < 0 || !doc->GetSlice(s, cells.data()))
        throw Failure{"slice " + std::to_string(s) + " is not in the unit (0 .. " +
                      std::to_string(d - 1) + ")"};
    std::string line;
    for (int y = 0; y < h; ++y) {
        line.clear();
        // Cells lie row by row: in a view 4 wide, x=1 in row y=2 is index 9. Each cell becomes one
        // digit, so a cell holding 3 prints as "3" and the columns line up.
        for (int x = 0; x < w; ++x)
            line += char('0' + cells[std::size_t(y) * w + x]);
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int CommandDraw(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const zmd::UnitSettings& s = doc->Settings();
    zmd::StrokeParams params;
    params.tool = zmd::FindDrawTool(args.Value("--tool"));
    if (params.tool < 0)
        throw Failure{"no drawing tool \"" + args.Value("--tool") + "\""};
    // What is not given falls back to the unit's settings. Open has already put --draw-with into
    // DrawWith, so --material wins over --draw-with, and that wins over the stored value.
    params.material =
        args.Has("--material") ? int(ToInt(args.Value("--material"), "--material")) : s.DrawWith;
    params.pen = args.Has("--pen") ? int(ToInt(args.Value("--pen"), "--pen")) : s.PenWidth;
    params.microns = args.Has("--microns") || s.MeasurementUnits == 1;
    std::vector<std::pair<int, int>> cells;
    // Starts at 1 because positional 0 is the unit's path; each later word is one cell of the
    // stroke, kept in the order given.
    for (std::size_t i = 1; i < args.Positional().size(); ++i) {
        const std::vector<int> xy = ToInts(args.Positional()[i], "a cell X,Y");
        if (xy.size() != 2)
            throw Failure{"a cell is X,Y, not \"" + args.Positional()[i] + "\""};
        cells.emplace_back(xy[0], xy[1]);
    }
    const int slice = int(ToInt(args.Value("--slice"), "--slice"));
    std::vector<int> repeat;
    // The list is read only when the unit's Multislice setting is on; otherwise `repeat` stays
    // empty and the stroke is given no further slices.
    if (args.Has("--slices") && s.Multislice)
        repeat = ParseSliceList(args.Value("--slices"));
    return tool.Finish(*doc, zmd::DrawStroke(*doc, params, slice, cells, repeat));
}

int CommandErase(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    return tool.Finish(*doc, zmd::EraseSlices(*doc, ParseSliceList(args.Value("--slices"))));
}

int CommandReplicate(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    zmd::ReplicateParams params;
    if (args.Has("--dx"))
        params.dx = int(ToInt(args.Value("--dx"), "--dx"));
    if (args.Has("--dy"))
        params.dy = int(ToInt(args.Value("--dy"), "--dy"));
    // Giving --up sets a flag besides the count, so "--up 0" is not the same request as leaving
    // the option out.
    if (args.Has("--up")) {
        params.up = true;
        params.upCount = int(ToInt(args.Value("--up"), "--up"));
    }
    if (args.Has("--down"))
        params.downCount = int(ToInt(args.Value("--down"), "--down"));
    if (args.Has("--step"))
        params.step = int(ToInt(args.Value("--step"), "--step"));
    // The down count and the step are tested only when given, so the defaults in ReplicateParams
    // reach ReplicateSlices whatever their values are.
    if (params.upCount < 0 || (args.Has("--down") && params.downCount < 0) ||
        (args.Has("--step") && params.step < 1))
        throw Failure{"counts must not be negative and the step at least 1"};
    params.cyclic = !args.Has("--no-cyclic");
    const int first = int(ToInt(args.Value("--from"), "--from"));
    const int count = int(ToInt(args.Value("--count"), "--count"));
    return tool.Finish(*doc, zmd::ReplicateSlices(*doc, first, count, params));
}

int CommandRandomize(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    std::vector<int> shares = ToInts(args.Value("--pixels"), "--pixels");
    // The last number of --pixels is the support share and those before it are the model shares:
    // "30,50,20" gives shares 30 and 50 and support 20. One number alone leaves the model shares
    // empty.
    const int support = shares.back();
    shares.pop_back();
    const bool entire = args.Has("--entire");
    // Equal means both were given or neither was; exactly one is required, so that a forgotten
    // --slices does not overwrite the whole unit.
    if (entire == args.Has("--slices"))
        throw Failure{"give --entire or --slices LIST"};
    const std::vector<int> slices =
        entire ? std::vector<int>{} : ParseSliceList(args.Value("--slices"));
    return tool.Finish(*doc, zmd::FillRandomPixels(*doc, shares, support, entire, slices));
}

int CommandParticles(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    zmd::ParticleParams params;
    // The option takes three values and is required in the command table, so the three reads below
    // stay within the vector.
    const auto& brick = args.Values("--brick");
    params.brickX = ToFloat(brick[0], "brick X");
    params.brickY = ToFloat(brick[1], "brick Y");
    params.brickZ = ToFloat(brick[2], "brick Z");
    const std::string gap = args.Value("--gap");
    // ToFloat refuses zero, so the text "0" is recognised first to allow particles without a gap.
    params.gap = gap == "0" ? 0.0f : ToFloat(gap, "--gap");
    params.model1Percent = int(ToInt(args.Value("--model1"), "--model1"));
    params.flags = (args.Has("--pixel-units") ? zmd::kParticlePixelUnits : 0) |
                   (args.Has("--fixed") ? zmd::kParticleFixedOrientation : 0) |
                   (args.Has("--touch") ? zmd::kParticleAllowTouch : 0);
    params.seed = tool.ParticleSeed();
    return tool.Finish(*doc, zmd::FillParticles(*doc, params));
}

int CommandReplace(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::vector<int> values = ToInts(args.Value("--map"), "--map");
    // The upper limit matches the size of the array below, which the loop fills without a further
    // check.
    if (values.size() < 2 || values.size() > 5)
        throw Failure{"--map gives the new slot of slotCount 0, 1, ..."};
    // Starts as the identity, so slots the option does not reach keep their material: "--map
    // 0,2,1" gives 0, 2, 1, 3, 4.
    std::array<int, 5> map{0, 1, 2, 3, 4};
    for (std::size_t k = 0; k < values.size(); ++k)
        map[k] = values[k];
    // Without --slices the whole unit is changed; unlike randomize, no separate option asks for
    // that.
    const bool entire = !args.Has("--slices");
    const std::vector<int> slices =
        entire ? std::vector<int>{} : ParseSliceList(args.Value("--slices"));
    return tool.Finish(*doc, zmd::ReplaceMaterials(*doc, map, entire, slices));
}

int CommandRotate(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::string way = args.At(1, "cw or ccw");
    if (way != "cw" && way != "ccw")
        throw Failure{"rotate cw or ccw, not \"" + way + "\""};
    return tool.Finish(*doc, zmd::RotateUnit(*doc, way == "cw", args.Has("--metric")));
}

// Serves both rescale and resize, which read the same arguments and differ only in the operation
// called; the command table fixes the `rescale` flag.
int CommandSizes(Tool& tool, const Arguments& args, bool rescale) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const int x = int(ToInt(args.At(1, "X"), "X"));
    const int y = int(ToInt(args.At(2, "Y"), "Y"));
    const int z = int(ToInt(args.At(3, "Z"), "Z"));
    return tool.Finish(*doc,
                       rescale ? zmd::RescaleUnit(*doc, x, y, z) : zmd::ResizeUnit(*doc, x, y, z));
}

int CommandInsert(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const int at = int(ToInt(args.Value("--at"), "--at"));
    const int count = args.Has("--count") ? int(ToInt(args.Value("--count"), "--count")) : 1;
    // InsertSlices takes only a count and works from the document's current slice, so the position
    // must be set before the call.
    if (!doc->SetCurrentSlice(at))
        throw Failure{"slice " + std::to_string(at) + " is not in the unit"};
    return tool.Finish(*doc, zmd::InsertSlices(*doc, count));
}

int CommandRemove(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    return tool.Finish(*doc, zmd::RemoveSlices(*doc, ParseSliceList(args.Value("--slices"))));
}

int CommandCopy(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::string out = args.At(1, "the block file");
    std::vector<uint8_t> block;
    // The block is complete before the output file is opened, because opening truncates it; a
    // failed copy thus leaves an existing file as it was.
    if (!zmd::CopySlices(*doc, ParseSliceList(args.Value("--slices")), block))
        throw Failure{doc->Error()};
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    // One check covers opening, writing and flushing, since a failure in an earlier step stays set
    // in the stream. The explicit flush brings out a full disk here instead of in the destructor,
    // which could not report it.
    if (!file.flush())
        throw Failure{out + ": cannot be written"};
    return 0;
}

int CommandPaste(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::string in = args.At(1, "the block file");
    // The string serves as a plain byte buffer: its size is passed along with the data, so zero
    // bytes in the block do not end it.
    std::string block;
    if (!platform::profile::ReadFile(in, block))
        throw Failure{in + ": cannot be read"};
    const int at = int(ToInt(args.Value("--at"), "--at"));
    // As in insert, the target position travels through the current slice, which must be set
    // before PasteSlices runs.
    if (!doc->SetCurrentSlice(at))
        throw Failure{"slice " + std::to_string(at) + " is not in the unit"};
    return tool.Finish(
        *doc, zmd::PasteSlices(*doc, reinterpret_cast<const uint8_t*>(block.data()), block.size()));
}

int CommandImportBmp(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    // Skipping the first word is valid even when nothing follows it, because At(0) above has
    // already thrown if the unit's path was missing.
    std::vector<std::string> files(args.Positional().begin() + 1, args.Positional().end());
    if (files.empty())
        throw Failure{"no bitmap file"};
    return tool.Finish(*doc,
                       zmd::ImportBitmaps(*doc, ParseSliceList(args.Value("--slices")), files));
}

int CommandExportStl(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::string out = args.At(1, "the STL file");
    // 31 has all five low bits set, so without --mask none of them is left out. The value stays
    // signed until the range check below, so that a negative one is refused and not turned into a
    // large unsigned number.
    const long long mask = args.Has("--mask") ? ToInt(args.Value("--mask"), "--mask") : 31;
    const int replicate =
        args.Has("--replicate") ? int(ToInt(args.Value("--replicate"), "--replicate")) : 1;
    if (mask < 0 || mask > 31)
        throw Failure{"--mask must be 0 .. 31"};
    // The failure goes through OperationFailure because the export may ask a question; a Cancel
    // then ends with exit code 3.
    if (!zmd::ExportStl(*doc, out, unsigned(mask), replicate))
        throw tool.OperationFailure(*doc);
    return 0;
}

int CommandImportStl(Tool& tool, const Arguments& args) {
    const std::string model = args.At(0, "the STL model");
    const std::string out = args.At(1, "the unit to write");
    const int models = int(ToInt(args.Value("--models"), "--models"));
    if (models < 1 || models > zmd::kMaxModelMaterials)
        throw Failure{"--models must be 1, 2 or 3"};
    auto designer = tool.MakeDesigner();
    designer->SetModelMaterialCount(models);
    zmd::UnitSettings& s = designer->Settings();
    if (args.Has("--dpi")) {
        const auto& v = args.Values("--dpi");
        s.DpiX = ToDpi(v[0], "DPI X");
        s.DpiY = ToDpi(v[1], "DPI Y");
        s.DpiZ = ToDpi(v[2], "DPI Z");
    }
    tool.ApplyRunDrawing(s, models);
    // Returns 0 for an option that was not given, and refuses a given value below 1 so that 0
    // keeps that one meaning. Only --x is required by the command table, so y and z may reach
    // ImportStl as 0.
    auto size = [&](const char* option) {
        if (!args.Has(option))
            return 0;
        const int n = int(ToInt(args.Value(option), option));
        if (n < 1)
            throw Failure{"Unit dimensions must be between 1 and 10000"};
        return n;
    };
    const int x = size("--x"), y = size("--y"), z = size("--z");
    zmd::CZMdesignDoc doc(*designer, tool.DocumentSeed());
    // The document must be created as a new unit before ImportStl is called on it; the result is
    // written only after both have succeeded.
    if (!doc.OnNewDocument())
        throw Failure{doc.Error()};
    if (!zmd::ImportStl(doc, model, x, y, z))
        throw Failure{doc.Error()};
    if (!doc.OnSaveDocument(out))
        throw Failure{doc.Error()};
    Tool::PrintShape(doc);
    return 0;
}

int CommandMachine(Tool&, const Arguments& args) {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // declared before it and destroyed after it.
    int argc = 1;
    char name[] = "zmd_tool";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    zmd::MachineInfo machine;
    const int models =
        zmd::QueryJobQueueMachine(args.Has("--system"), machine, [](const std::string& text) {
            std::fprintf(stderr, "%s", text.c_str());
        });
    std::printf("models=%d\n", models);
    std::printf("machine=%s\n", machine.sName.c_str());
    std::printf("type=%d\n", machine.nType);
    // An inch has 25400 microns, so a layer of 20 microns gives 1270 dpi. A thickness of zero or
    // less prints as 0.00 and avoids the division.
    const float dpiZ = machine.layerMicrons > 0 ? 25400.0f / machine.layerMicrons : 0.0f;
    std::printf("dpi=%.2f,%.2f,%.2f\n", machine.dpiX, machine.dpiY, dpiZ);
    std::string names;
    for (std::size_t i = 0; i < machine.materials.size(); ++i)
        names += (i ? "," : "") + machine.materials[i];
    std::printf("materials=%s\n", names.c_str());
    return 0;
}

int CommandSettings(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    if (args.Has("--models")) {
        const int models = int(ToInt(args.Value("--models"), "--models"));
        if (models < 1 || models > zmd::kMaxModelMaterials)
            throw Failure{"--models must be 1, 2 or 3"};
        designer->SetModelMaterialCount(models);
    } else {
        designer->LoadUnitSettings();
    }
    std::fputs(zmd::FormatUnitSettings(designer->ModelMaterialCount(), designer->SlotNames(),
                                       designer->Settings())
                   .c_str(),
               stdout);
    return 0;
}

int CommandClose(Tool& tool, const Arguments& args) {
    auto designer = tool.MakeDesigner();
    designer->LoadUnitSettings();
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    // The unit is not saved here: this command exists for what closing does to the designer's
    // profile, the file named when it fails.
    if (!doc->OnCloseDocument())
        throw Failure{designer->ProfilePath() + ": cannot be written"};
    return 0;
}

int CommandSave(Tool& tool, const Arguments& args) {
    const std::string root = args.Has("--root") ? args.Value("--root") : "";
    auto designer = tool.MakeDesigner(root);
    auto doc = tool.Open(*designer, args.At(0, "the unit"));
    const std::string name = args.At(1, "the unit's name");
    std::string path, refusal;
    // A false result has two forms: an empty `refusal` means a declined question or a document
    // error, and a filled one means that the name itself was refused, which exits with 3.
    if (!zmd::DatabasePathForSave(*doc, name, path, refusal)) {
        if (refusal.empty())
            throw tool.OperationFailure(*doc);
        for (char& c : refusal)
            if (c == '\n')
                c = ' ';
        throw Failure{refusal, kExitRefused};
    }
    if (!doc->OnSaveDocument(path))
        throw Failure{doc->Error()};
    std::printf("saved=%s\n", path.c_str());
    return 0;
}

int CommandList(Tool& tool, const Arguments& args) {
    const std::string root = args.Has("--root") ? args.Value("--root") : "";
    auto designer = tool.MakeDesigner(root);
    const auto names = SplitText(args.Value("--materials"), ',');
    if (names.size() < 2 || names.size() > 3)
        throw Failure{"--materials names two or three materials"};
    // Only the part before the first line break is printed, to keep one mix per line; an entry
    // without a break is printed whole, since substr then gets npos as its length.
    for (const std::string& entry : zmd::GetMixListForSet(designer->Database(), names))
        std::printf("%s\n", entry.substr(0, entry.find('\n')).c_str());
    return 0;
}

// `options` maps each option to the number of values it takes, 0 for a plain flag. A name in
// `required` must also stand in `options`, or Arguments would refuse it as unknown and the command
// could never run.
struct CommandEntry {
    const char* name;
    std::map<std::string, int> options;
    std::vector<std::string> required;
    int (*run)(Tool&, const Arguments&);
};

// The table is built on the first call and kept until the program ends, so the reference stays
// valid. A new command needs an entry here and a word in the text of Usage, which is not derived
// from the table.
const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> commands = {
        {"new", {{"--models", 1}, {"--size", 3}, {"--dpi", 3}, {"--materials", 1}}, {}, CommandNew},
        {"info", {{"--per-slice", 0}}, {}, CommandInfo},
        {"dump", {{"--slice", 1}}, {"--slice"}, CommandDump},
        {"draw",
         {{"--slice", 1},
          {"--tool", 1},
          {"--material", 1},
          {"--pen", 1},
          {"--microns", 0},
          {"--slices", 1}},
         {"--slice", "--tool"},
         CommandDraw},
        {"erase", {{"--slices", 1}}, {"--slices"}, CommandErase},
        {"replicate",
         {{"--from", 1},
          {"--count", 1},
          {"--dx", 1},
          {"--dy", 1},
          {"--up", 1},
          {"--down", 1},
          {"--step", 1},
          {"--no-cyclic", 0}},
         {"--from", "--count"},
         CommandReplicate},
        {"randomize",
         {{"--pixels", 1}, {"--entire", 0}, {"--slices", 1}},
         {"--pixels"},
         CommandRandomize},
        {"particles",
         {{"--brick", 3},
          {"--gap", 1},
          {"--model1", 1},
          {"--pixel-units", 0},
          {"--fixed", 0},
          {"--touch", 0}},
         {"--brick", "--gap", "--model1"},
         CommandParticles},
        {"replace", {{"--map", 1}, {"--slices", 1}}, {"--map"}, CommandReplace},
        {"rotate", {{"--metric", 0}}, {}, CommandRotate},
        {"rescale", {}, {}, [](Tool& t, const Arguments& a) { return CommandSizes(t, a, true); }},
        {"resize", {}, {}, [](Tool& t, const Arguments& a) { return CommandSizes(t, a, false); }},
        {"insert", {{"--at", 1}, {"--count", 1}}, {"--at"}, CommandInsert},
        {"remove", {{"--slices", 1}}, {"--slices"}, CommandRemove},
        {"copy", {{"--slices", 1}}, {"--slices"}, CommandCopy},
        {"paste", {{"--at", 1}}, {"--at"}, CommandPaste},
        {"import-bmp", {{"--slices", 1}}, {"--slices"}, CommandImportBmp},
        {"import-stl",
         {{"--models", 1}, {"--x", 1}, {"--y", 1}, {"--z", 1}, {"--dpi", 3}},
         {"--models", "--x"},
         CommandImportStl},
        {"export-stl", {{"--mask", 1}, {"--replicate", 1}}, {}, CommandExportStl},
        {"machine", {{"--system", 0}}, {}, CommandMachine},
        {"settings", {{"--models", 1}}, {}, CommandSettings},
        {"close", {}, {}, CommandClose},
        {"save", {{"--root", 1}}, {}, CommandSave},
        {"list", {{"--materials", 1}, {"--root", 1}}, {"--materials"}, CommandList},
    };
    return commands;
}

// Run returns this result as the exit code, while main ignores it after a Failure and returns the
// failure's own code.
int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: zmd_tool [--ini DIR] [--data DIR] [--view Top|Front|Left] [--primary K]\n"
        "                [--draw-with K] [--proceed] [--seed N] COMMAND ...\n"
        "commands: new info dump draw erase replicate randomize particles replace\n"
        "          rotate rescale resize insert remove copy paste import-bmp\n"
        "          import-stl export-stl save list settings close machine\n",
        asked, kExitBadInput);
}

// Takes the global options out of the line, wherever they stand.
std::vector<std::string> TakeGlobalOptions(int argc, char** argv, Context& context) {
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Moves the outer loop's index past the value it returns, so it must be called exactly
        // once for each option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure{word + " needs a value", kExitBadInput, true};
            return argv[++i];
        };
        // The last argument of 1 makes the option win over a variable already set in the
        // environment.
        if (word == "--ini")
            setenv("VARNO_INI_DIR", value().c_str(), 1);
        else if (word == "--data")
            setenv("VARNO_DATA_DIR", value().c_str(), 1);
        else if (word == "--view") {
            const std::string text = value();
            if (!zmd::ParseViewDirection(text, context.view))
                throw Failure{"--view must be Top, Front or Left, not \"" + text + "\""};
        } else if (word == "--primary")
            context.primary = int(ToInt(value(), "--primary"));
        else if (word == "--draw-with")
            context.drawWith = int(ToInt(value(), "--draw-with"));
        else if (word == "--proceed")
            context.proceed = true;
        else if (word == "--seed")
            context.seed = uint32_t(ToInt(value(), "--seed"));
        else
            rest.push_back(word);
    }
    return rest;
}

int Run(int argc, char** argv) {
    Context context;
    std::vector<std::string> words = TakeGlobalOptions(argc, argv, context);
    if (words.empty())
        return Usage();
    // With the global options gone, the first word left is the command; the words after it go to
    // Arguments together with that command's option table.
    const std::string name = words.front();
    words.erase(words.begin());
    for (const CommandEntry& command : Commands()) {
        if (name != command.name)
            continue;
        Arguments args(words, command.options);
        // Checked before the command runs, so a missing option is reported before a log is opened
        // or a unit is read.
        for (const std::string& option : command.required)
            if (!args.Has(option))
                throw Failure{option + " is needed", kExitBadInput, true};
        Tool tool(context);
        return command.run(tool, args);
    }
    // An unknown command name ends here with the usage alone and no reason line.
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    try {
        return Run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zmd_tool: %s\n", failure.reason.c_str());
        if (failure.wrongCommandLine)
            Usage();
        return failure.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zmd_tool: %s\n", e.what());
        return kExitBadInput;
    }
}
