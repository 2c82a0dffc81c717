#pragma once
// What the parts of assemblies lose to each other. The parts of an assembly
// may overlap; the composition gives a pixel two parts share to the part
// whose material name sorts first (the earlier in the tray on equal names),
// so the tray prints the union of the parts. The estimate weighs the same:
// each part less what earlier parts hold.
//
// The overlaps are measured once, from slicers of the parts' own (prepared
// again from their files with the parts' slicing parameters), never from
// the engine's models, which the composition may be using meanwhile.
//
// Thread rule: made on one thread; Lost is const and may be asked from any.
#include <cstddef>
#include <map>
#include <vector>

class CLayerSectionApp;

class CAssemblyOverlaps {
public:
    // Measures the prepared tray's assemblies: only parts whose boxes meet
    // another part's are sliced, every `step` mm of height (at least one
    // layer; 0: 0.25 mm).
    explicit CAssemblyOverlaps(const CLayerSectionApp& app, float step = 0);
    // mm^3 of model `index` (of the engine's models) that earlier parts hold
    // between two heights (hi <= 0: the top).
    double Lost(std::size_t index, float lo, float hi) const;
    // Some part loses something.
    bool Any() const { return !m_Lost.empty(); }

private:
    float m_fBase = 0;   // the height the samples start at
    float m_fStep = 0;   // mm between samples
    double m_dPixel = 0; // mm^2 of one pixel
    // Pixels each losing part gives up at each sample height.
    std::map<std::size_t, std::vector<long long>> m_Lost;
};
