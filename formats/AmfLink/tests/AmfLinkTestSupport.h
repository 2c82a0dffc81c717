/*
 * Takes a test from resin rows and a model path to figures it can compare. One bridge call does
 * the import, and its return value, failure state and output arguments are gathered in a value
 * that remains after the bridge is gone. Nothing is asserted here, so a failed import or
 * measurement reaches the test as plain values.
 */
#pragma once
// Helpers of the format bridge tests: a fresh folder per test, one import
// through the bridge as the tray application runs it, and admesh as the
// outside reader of the written parts.
#include "AmfLink/Format3dBridge.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace amflinktest {

using scenetest::TempDir;
using scenetest::WriteText;

struct ResinRow {
    const char* name;
    double r, g, b;
};

inline ExtResinArray MakeResins(const std::vector<ResinRow>& rows) {
    ExtResinArray resins;
    for (const ResinRow& row : rows) {
        auto resin = std::make_unique<CExtResin>();
        resin->SetResinName(row.name);
        // The row's name serves as both resin name and material.
        resin->SetResingMaterial(row.name);
        resin->SetResinColorVal(0, row.r);
        resin->SetResinColorVal(1, row.g);
        resin->SetResinColorVal(2, row.b);
        resins.push_back(std::move(resin));
    }
    return resins;
}

struct ImportResult {
    bool ok = false;
    CFormat3dBridge::Failure failure = CFormat3dBridge::kNone;
    std::string error;
    AssemblyArray assemblies;
    bool notMatched = false;
    // Starts at a value the tests do not expect, so an untouched scale shows.
    float scale = -1;

    const CExtModel& Part(std::size_t assembly, std::size_t part) const {
        return *(*assemblies.at(assembly)->GetAssembly()).at(part);
    }
};

inline ImportResult Import(const std::string& path, const std::string& extension,
                           const std::string& folder, const ExtResinArray& resins = {},
                           double maxDistance = 100000, const std::string& kit = "",
                           const std::string& key = "") {
    CFormat3dBridge bridge(path, extension, folder);
    // Left at the defaults, kit and key are not passed on at all, and the setters are not called.
    if (!kit.empty())
        bridge.SetDentalKit(kit);
    if (!key.empty())
        bridge.SetDentalKey(key);
    ImportResult result;
    result.ok = bridge.OnExternalFileLoading(&resins, &result.assemblies, maxDistance,
                                             result.notMatched, result.scale);
    result.failure = bridge.GetFailure();
    result.error = bridge.GetError();
    return result;
}

// What admesh reads from an STL file: its facet count and volume.
struct AdmeshFigures {
    // Both defaults mean "not found" and cannot pass for a result: no count is -1, and NAN fails
    // every closeness check.
    int facets = -1;
    double volume = NAN;
};

inline AdmeshFigures Admesh(const std::string& stl) {
    std::string out;
    // Error output is merged in, so the searches below see all that admesh prints.
    scenetest::Shell("admesh -c '" + stl + "' 2>&1", &out);
    AdmeshFigures figures;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Number of facets\s*:\s*(\d+))")))
        figures.facets = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Volume\s*:\s*(-?[0-9.]+))")))
        figures.volume = std::stod(m[1]);
    return figures;
}

} // namespace amflinktest
