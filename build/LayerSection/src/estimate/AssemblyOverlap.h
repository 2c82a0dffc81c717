#pragma once
// What the parts of assemblies lose to each other. The parts of an assembly
// may overlap; the composition gives a pixel two parts share to the part
// whose material name sorts first (the earlier in the tray on equal names),
// so the tray prints the union of the parts. Their supports are laid into
// the same planes, so where two supports meet the tray prints one, and a
// support never prints where a model does. The estimate weighs the same:
// each part less what earlier parts hold, each support less what the models
// and earlier supports hold. (A gridded support of a part is its assembly's
// group's to weigh, once for all the parts: only a simple support takes its
// share from here.)
//
// The overlaps are measured once, from slicers of the parts' own (prepared
// again from their files with the parts' slicing parameters, at the
// slicers' own resolution, finer than the tray's with resolution factors),
// never from the engine's models, which the composition may be using
// meanwhile. What each pixel is shared by is kept, not who wins it: a part
// excluded later gives its pixels back to the parts that print after it.
//
// Thread rule: made on one thread; Lost is const and may be asked from any
// (it reads the parts' excluded flags as they are then). Measured may be
// called from any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CLayerSectionApp;
class CModel;

// mm^3 a part gives up to the rest of its assembly.
struct PartLoss {
    double model = 0;
    double support = 0; // grid and support material alike
};

class CAssemblyOverlaps {
public:
    // Measures the prepared tray's assemblies: only parts whose boxes meet
    // another part's (their supports' columns down to the tray counted in)
    // are sliced, every `step` mm of height (at least one layer; 0: 0.25 mm).
    // `copySlicers`: the parts' slicers may be copies of the engine's (the
    // same slices without reading and preparing the model files again)
    // when no other thread uses the engine's models now and their slicers
    // hold the record they were prepared with.
    explicit CAssemblyOverlaps(const CLayerSectionApp& app, float step = 0,
                               bool copySlicers = true);
    // The overlaps of the tray as prepared now, at the default step: those
    // measured last when nothing they were measured from has changed since
    // (the parts, their places, records, files and slicers, the resolution),
    // else measured anew. The estimate and the tray's weight, asked one after
    // the other of the same prepared tray, slice the parts once.
    static std::shared_ptr<const CAssemblyOverlaps> Measured(const CLayerSectionApp& app,
                                                             bool copySlicers = true);
    // What model `index` (of the engine's models) gives up between two
    // heights (hi <= 0: the top) to the parts not excluded now.
    PartLoss Lost(std::size_t index, float lo, float hi) const;
    // Some parts share something.
    bool Any() const { return !m_Keys.empty(); }

private:
    float m_fBase = 0;   // the height the samples start at
    float m_fStep = 0;   // mm between samples
    double m_dPixel = 0; // mm^2 of one of the slicers' pixels
    std::size_t m_nWords = 0;
    // The parts measured, in claim order: part i is bit i of a key.
    std::vector<const CModel*> m_Parts;
    std::map<std::size_t, std::size_t> m_PartOf; // engine index -> part
    // Who covers a shared pixel: m_nWords words of models, then m_nWords of
    // supports.
    std::vector<std::vector<uint64_t>> m_Keys;
    // Per sample: the shared pixels by key.
    std::vector<std::vector<std::pair<uint32_t, long long>>> m_Samples;
};
