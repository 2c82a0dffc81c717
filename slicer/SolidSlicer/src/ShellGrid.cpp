// The pedestal grid with a shell ring: the edge of the pedestal gets a grid of
// its own (the BaseGrid sizes), the inside the pedestal grid.
#include "GridPattern.h"

#include "ShellCore/ShellJob.h"
#include "ShellCore/ShellModel.h"

#include <cstring>

namespace {

// The ring: one material with one shell, ShellGridRadius1 wide in x and
// ShellGridRadius2 in y. It has no height: the shell model holds two slices
// and only slice 1 (the support) is shelled, so a z thickness would wait for
// a slice 0 that never comes.
ShellLib::ShellJob RingJob(const SliceProperties& props) {
    ShellLib::ShellJob job;
    job.m_nCount = 1;
    job.m_Entries[0].m_nShellCount = 1;
    const double r1 = props.ShellGridRadius1;
    const double r2 = props.ShellGridRadius2;
    job.m_Entries[0].m_Layers[0].m_Thickness = {float(r1), float(r2), 0.0f};
    return job;
}

} // namespace

bool CGridPattern::ApplyShellGrid(const SliceProperties& props, uint8_t* support, uint8_t* third,
                                  int layer, ShellLib::ShellManager* trayShells) {
    if (!CheckBitmaps(support, third))
        return false;
    // Without a tray shell manager no ring can be drawn; the pedestal then
    // gets its plain grid, as without a shell grid.
    if (!props.HasShellGrid() || !trayShells)
        return ApplyGridPattern(props, support, third, layer, kPedestalGrid, -1);

    // Both grids are resolved first, so a bad size refuses before any pixel
    // moves.
    Cell pedestal;
    Cell ringGrid;
    if (!ResolveGrid(props, layer, kPedestalGrid, -1, pedestal) ||
        !ResolveGrid(props, layer, kShellRingGrid, 1, ringGrid))
        return false;

    const std::size_t words = m_nLayerBytes / 4;
    m_ShellSource.resize(words);
    std::memcpy(m_ShellSource.data(), support, m_nLayerBytes);
    m_ShellRing.assign(words, 0u);
    m_ShellMoved.assign(words, 0u);
    {
        ShellLib::ShellModel model(trayShells, RingJob(props), m_nWidth, m_nHeight, 2, false);
        model.PrepareSlice(1);
        uint32_t* shells[1] = {m_ShellRing.data()};
        const bool shelled =
            model.PutModelSlice(1, 0, m_ShellSource.data()) && model.ShellSlice(1, shells);
        // A refused shell leaves no ring: the whole pedestal takes its grid.
        if (!shelled)
            m_ShellRing.assign(words, 0u);
    }

    auto* ring = reinterpret_cast<uint8_t*>(m_ShellRing.data());
    auto* moved = reinterpret_cast<uint8_t*>(m_ShellMoved.data());
    for (std::size_t i = 0; i < m_nLayerBytes; ++i)
        support[i] &= uint8_t(~ring[i]);
    RunGrid(pedestal, support, third);
    RunGrid(ringGrid, ring, moved);
    for (std::size_t i = 0; i < m_nLayerBytes; ++i) {
        support[i] |= ring[i];
        third[i] |= moved[i];
    }
    return true;
}
