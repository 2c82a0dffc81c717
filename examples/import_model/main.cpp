// import_model FILE OUTDIR [--data DIR] [--ini DIR] [--resin NAME=R,G,B]...
//              [--max-distance D] [--dental-kit LIB] [--dental-key FILE]
//
// Runs the external format bridge on FILE (AMF, VRML97 or a dental case, by
// its extension) and writes its STL parts into OUTDIR, then prints, one
// tab-separated record a line, the format, each assembly with its parts
// (file, material, triangles, signed volume in mm^3) and a summary.
// Exit 0 on success, 1 for a wrong command line, 2 for a file that cannot be
// read or is invalid, 3 for an extension no loader takes or a dental case
// without a kit.
#include "AmfLink/Format3dBridge.h"

#include "VxBuildProperies/MaterialExports.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/MappedFile.h"
#include "platform/Profile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: import_model FILE OUTDIR [--data DIR] [--ini DIR] [--resin NAME=R,G,B]...\n"
        "                    [--max-distance D] [--dental-kit LIB] [--dental-key FILE]\n",
        asked, 1);
}

// While triangles are being added, volume holds six times the signed volume; SummariseStl divides
// it once at the end.
struct StlSummary {
    std::size_t triangles = 0;
    double volume = 0;
};

// Widens to double before the multiplication, so that products and sums of a large part do not
// lose digits in float.
double Corner(const float* p, int i) {
    return double(p[i]);
}

// Adds a · (b × c), six times the signed volume of the tetrahedron between the origin and the
// triangle. For (1,0,0), (0,1,0), (0,0,1) it adds 1, which becomes 1/6. Over a closed surface the
// shares outside the body cancel, so its position does not matter; reversing the corner order
// turns the sign.
void AddTriangle(StlSummary& s, const float* a, const float* b, const float* c) {
    s.volume += Corner(a, 0) * (Corner(b, 1) * Corner(c, 2) - Corner(b, 2) * Corner(c, 1)) +
                Corner(a, 1) * (Corner(b, 2) * Corner(c, 0) - Corner(b, 0) * Corner(c, 2)) +
                Corner(a, 2) * (Corner(b, 0) * Corner(c, 1) - Corner(b, 1) * Corner(c, 0));
    ++s.triangles;
}

// The triangles of a written part read back from the file (binary or ASCII),
// mapped rather than copied: a part of a million triangles is some 250 MB of
// text.
bool SummariseStl(const std::string& path, StlSummary& out) {
    platform::file::MappedFile file;
    if (!file.Open(path))
        return false;
    // The view points into the mapping and is valid only as long as file is open.
    const std::string_view bytes(reinterpret_cast<const char*>(file.Data()), file.Size());
    out = {};
    // The first five bytes choose the reader: "solid" means text, anything else binary.
    if (bytes.rfind("solid", 0) == 0) {
        std::vector<float> corners;
        std::size_t at = 0;
        // Only the numbers after each "vertex" are read, so facet normals and the other keywords
        // are passed over.
        while ((at = bytes.find("vertex", at)) != std::string::npos) {
            at += 6;
            for (int i = 0; i < 3; ++i) {
                // from_chars does not skip blanks itself. It is used because it stops at a given
                // end, where the mapped text has no terminating zero, and because it ignores the
                // locale.
                while (at < bytes.size() && bytes[at] == ' ')
                    ++at;
                double v = 0;
                const auto r = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), v);
                if (r.ec != std::errc())
                    return false;
                at = std::size_t(r.ptr - bytes.data());
                corners.push_back(float(v));
            }
            // Three corners of three numbers make a triangle; the list is emptied for the next
            // one, so it never grows with the part.
            if (corners.size() == 9) {
                AddTriangle(out, &corners[0], &corners[3], &corners[6]);
                corners.clear();
            }
        }
    } else {
        // 80 bytes of header and a 4-byte triangle count come before the first record.
        if (bytes.size() < 84)
            return false;
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        // The product is formed in 64 bits: a count of 100,000,000 needs 5,000,000,000 bytes,
        // which would wrap in 32 bits and pass the test. This check keeps the copies below inside
        // the mapping.
        if (bytes.size() < 84 + uint64_t(count) * 50)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            float f[12];
            // Records are 50 bytes apart, so their floats are not aligned and have to be copied
            // out. The first three are the normal, which is left out; the corners start at f + 3,
            // and the last 2 bytes of the record are not read.
            std::memcpy(f, bytes.data() + 84 + std::size_t(i) * 50, 48);
            AddTriangle(out, f + 3, f + 6, f + 9);
        }
    }
    out.volume /= 6.0;
    return true;
}

// Takes NAME=R,G,B, split at the first '='. The resin is appended only when the whole text has
// parsed, so after false the list is unchanged. The range of the numbers is not checked.
bool ParseResin(const std::string& text, ExtResinArray& resins) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    const std::string name = text.substr(0, eq);
    double rgb[3];
    const char* at = text.c_str() + eq + 1;
    const char* end = text.c_str() + text.size();
    for (int i = 0; i < 3; ++i) {
        const auto r = std::from_chars(at, end, rgb[i]);
        // A comma must follow the first two numbers and the text must end after the third: "A=1,2"
        // fails at the second number, "A=1,2,3,4" at the third.
        if (r.ec != std::errc() || (i < 2 && (r.ptr == end || *r.ptr != ',')) ||
            (i == 2 && r.ptr != end))
            return false;
        at = r.ptr + 1;
    }
    auto resin = std::make_unique<CExtResin>();
    resin->SetResinName(name);
    resin->SetResingMaterial(name);
    resin->SetResingData(name);
    for (int i = 0; i < 3; ++i)
        resin->SetResinColorVal(i, rgb[i]);
    // The colour is kept twice, as three numbers and as the text after '='.
    resin->SetResinColor(text.substr(eq + 1));
    resins.push_back(std::move(resin));
    return true;
}

// The station's model materials, coloured by their "VxMaterials" entry of
// the station ini (grey without one).
void StationResins(ExtResinArray& resins) {
    const std::string ini = platform::folders::IniFolder() + "/VxStudio.ini";
    char name[256];
    ResinSearch* search = GetFirstResin(name, sizeof name, false);
    for (bool more = search != nullptr; more; more = GetNextResin(name, sizeof name, search)) {
        // A failed ParseResin appends nothing, so the grey entry takes the place of an unreadable
        // colour and does not come on top of it.
        std::string colour = platform::profile::GetString(ini, "VxMaterials", name, "");
        if (!ParseResin(std::string(name) + "=" + colour, resins))
            ParseResin(std::string(name) + "=128,128,128", resins);
    }
}

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 3)
        return Usage();
    const std::string file = argv[1];
    const std::string outDir = argv[2];
    ExtResinArray resins;
    std::string maxDistanceText, dentalKit, dentalKey;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option takes a value, so a last word without one is a wrong command line whatever
        // it says.
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (option == "--data")
            setenv("VARNO_DATA_DIR", value.c_str(), 1);
        else if (option == "--ini")
            setenv("VARNO_INI_DIR", value.c_str(), 1);
        else if (option == "--resin") {
            if (!ParseResin(value, resins))
                return Usage();
        } else if (option == "--max-distance")
            maxDistanceText = value;
        else if (option == "--dental-kit")
            dentalKit = value;
        else if (option == "--dental-key")
            dentalKey = value;
        else
            return Usage();
    }
    // The command line comes before the station ini, and the ini before 100000. This has to follow
    // the option loop, which sets the folder variables.
    if (maxDistanceText.empty())
        maxDistanceText =
            platform::profile::GetString(platform::folders::IniFolder() + "/VxStudio.ini", "Config",
                                         "MatchingMaximumDistance", "100000");
    const double maxDistance = platform::profile::ParseDouble(maxDistanceText);
    // A single --resin replaces the station's resins altogether; the two lists are not merged.
    if (resins.empty())
        StationResins(resins);

    // A folder made for an import that fails goes again: nothing is left of it.
    std::error_code ec;
    // True only when the folder was missing and has been made here, so a folder that was already
    // there is not removed after a failure.
    const bool madeOutDir =
        !std::filesystem::exists(outDir, ec) && std::filesystem::create_directories(outDir, ec);
    // ".AMF" becomes "amf". The cast to unsigned char is needed because tolower is undefined for
    // negative char values.
    std::string extension = std::filesystem::path(file).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Serves only the "format" line. An extension not listed prints no such line but still goes to
    // the bridge, whose failure decides the exit code.
    const char* format = extension == "amf"                           ? "amf"
                         : extension == "wrl" || extension == "wrz"   ? "vrml"
                         : extension == "sxd" || extension == "ortho" ? "dental"
                                                                      : nullptr;
    CFormat3dBridge bridge(file, extension, outDir);
    if (!dentalKit.empty())
        bridge.SetDentalKit(dentalKit);
    if (!dentalKey.empty())
        bridge.SetDentalKey(dentalKey);
    if (format)
        std::printf("format\t%s\n", format);
    AssemblyArray assemblies;
    bool notMatched = false;
    float scale = 0;
    if (!bridge.OnExternalFileLoading(&resins, &assemblies, maxDistance, notMatched, scale)) {
        // Flushed first, so that the format line comes before the error when both streams go to
        // the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "error\t%s\t%s\n", file.c_str(), bridge.GetError().c_str());
        if (madeOutDir)
            std::filesystem::remove(outDir, ec); // only when the import left it empty
        return bridge.GetFailure() == CFormat3dBridge::kInvalid ? 2 : 3;
    }
    std::size_t models = 0;
    for (std::size_t k = 0; k < assemblies.size(); ++k) {
        const CAssembly& assembly = *assemblies[k];
        std::printf("assembly\t%zu\t%s\t%zu\n", k, assembly.GetModelName().c_str(),
                    assembly.GetAssembly()->size());
        for (std::size_t p = 0; p < assembly.GetAssembly()->size(); ++p) {
            const CExtModel& part = *(*assembly.GetAssembly())[p];
            StlSummary summary;
            // Each part is measured from its file, not from data in memory. A part that cannot be
            // read ends the run with 2, after the records before it have been printed.
            if (!SummariseStl(part.GetStlPath(), summary)) {
                std::fprintf(stderr, "error\t%s\tthe part \"%s\" cannot be read back\n",
                             file.c_str(), part.GetStlPath().c_str());
                return 2;
            }
            // The part number p starts again at 0 in each assembly, while models counts on through
            // all of them.
            std::printf("model\t%zu\t%s\t%s\t%zu\t%.3f\n", p, FileNameOf(part.GetStlPath()).c_str(),
                        part.GetMaterial().c_str(), summary.triangles, summary.volume);
            ++models;
        }
    }
    // Summary fields: assemblies, parts in all, 1 if the bridge reported notMatched or else 0, and
    // the scale it left.
    std::printf("done\t%zu\t%zu\t%d\t%g\n", assemblies.size(), models, notMatched ? 1 : 0,
                double(scale));
    return 0;
}
