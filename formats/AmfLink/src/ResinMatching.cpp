/*
 * Gives parts a material and colour from a list of resins by one of two rules: the first resin for
 * parts without a material, or the resin nearest in colour. Both rules pass over null entries,
 * change the parts in place and report through notMatched.
 */
#include "ResinMatching.h"

#include <cmath>

namespace amflink {

// The static lives until the program ends, so the returned reference stays valid.
const ExtResinArray& NoResins() {
    static const ExtResinArray none;
    return none;
}

// The flag is raised here but not cleared, so the caller sets its starting value.
bool AssignFirstResin(const ExtResinArray& resins, AssemblyArray& assemblies, bool& notMatched,
                      std::string& error) {
    for (const auto& assembly : assemblies) {
        if (!assembly)
            continue;
        for (const auto& part : *assembly->GetAssembly()) {
            if (!part || part->GetMaterial() != "NoMaterial")
                continue;
            // Tested once a part needs a resin, so an empty list passes when no part does.
            if (resins.empty() || !resins.front()) {
                error = "there is no resin for the parts without a material";
                return false;
            }
            CExtResin& first = *resins.front();
            part->SetMaterial(first.GetResingMaterial());
            part->SetMaterialColorVals(first.GetResinColorVal());
            notMatched = true;
        }
    }
    return true;
}

void AssignNearestResin(const ExtResinArray& resins, AssemblyArray& assemblies, double maxDistance,
                        bool skipNoColor, bool& notMatched) {
    double worst = 0.0;
    bool unmatched = false;
    for (const auto& assembly : assemblies) {
        if (!assembly)
            continue;
        for (const auto& part : *assembly->GetAssembly()) {
            if (!part || (skipNoColor && part->GetModelColor() == "NoColor"))
                continue;
            // A resin 100000 or more away, or at a NaN distance, is not chosen.
            double best = 100000.0;
            CExtResin* chosen = nullptr;
            for (const auto& resin : resins) {
                if (!resin)
                    continue;
                const double* c = resin->GetResinColorVal();
                const double dr = c[0] - part->GetModelColorVal(0);
                const double dg = c[1] - part->GetModelColorVal(1);
                const double db = c[2] - part->GetModelColorVal(2);
                const double distance = std::sqrt(dr * dr + dg * dg + db * db);
                if (distance < best) {
                    best = distance;
                    chosen = resin.get();
                }
            }
            if (best > worst)
                worst = best;
            if (!chosen) {
                // No resin to choose: the part keeps its material and the
                // caller learns that the colours were not matched.
                unmatched = true;
                continue;
            }
            part->SetMaterial(chosen->GetResingMaterial());
            part->SetMaterialColorVals(chosen->GetResinColorVal());
        }
    }
    // Distances of 0.1 and 0.4 with a maxDistance of 0.3 set the flag.
    notMatched = unmatched || worst > maxDistance;
}

} // namespace amflink
