/*
 * Scatters bricks of one material through a periodic unit until they fill a wanted fraction of it.
 * Prepare turns sizes and gaps into cells, and PhaseOne drops whole bricks at random places that
 * keep the gap. If the unit gets too crowded for that, PhaseTwo starts from the bricks already
 * placed and grows them cell by cell to the target. PlaceParticles checks the job, runs the phases
 * on one random sequence and writes the grid only on success.
 */
#include "ZMdesign/ParticlePlacement.h"

#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

namespace zmd {

namespace particle_placement {

// Number of attempts after which a phase judges whether it still makes progress.
constexpr int kWindow = 20000;

int Cells(double inches, float dpi) {
    // A brick that rounds to no cell still takes one, so the mean brick
    // volume is never 0.
    return std::max(1, int(std::floor(inches * dpi + 0.5)));
}

// Fills in orientations, gapCells and required. It divides by the resolutions, so PlaceParticles
// must have checked them.
void Prepare(ParticleJob& job) {
    const bool pixels = job.flags & kParticlePixelUnits;
    // Sizes become inches first: 508 microns are 0.02 inch, which is 6 cells at 300 dpi.
    const double bx = job.brickX / (pixels ? job.dpiX : 25400.0);
    const double by = job.brickY / (pixels ? job.dpiY : 25400.0);
    const double bz = job.brickZ / (pixels ? job.dpiZ : 25400.0);
    // The six ways to lay the brick along the axes. Entry 0 is the unturned one, which PhaseOne
    // uses for a fixed orientation.
    const double order[6][3] = {{bx, by, bz}, {bx, bz, by}, {by, bx, bz},
                                {by, bz, bx}, {bz, bx, by}, {bz, by, bx}};
    const float dpi[3] = {job.dpiX, job.dpiY, job.dpiZ};
    float volumes = 0;
    for (int o = 0; o < 6; ++o) {
        // Converted per orientation, because the same edge takes a different number of cells on an
        // axis of another resolution.
        for (int a = 0; a < 3; ++a)
            job.orientations[o][a] = Cells(order[o][a], dpi[a]);
        volumes += float(job.orientations[o][0]) * float(job.orientations[o][1]) *
                   float(job.orientations[o][2]);
    }
    const float g = job.gap;
    if (g > 0) {
        if (pixels) {
            // A pixel gap is counted in X cells and rescaled for the other axes: 4 cells at 600
            // dpi in X become 2 at 300 dpi in Y.
            job.gapCells = {int(g), int(std::floor(g * job.dpiY / job.dpiX + 0.5f)),
                            int(std::floor(g * job.dpiZ / job.dpiX + 0.5f))};
        } else {
            for (int a = 0; a < 3; ++a)
                job.gapCells[a] = int(std::floor(g * dpi[a] / 25400.0f + 0.5f));
        }
    } else {
        // Without a gap, bricks still keep one cell apart unless touching is allowed.
        const int gap = job.flags & kParticleAllowTouch ? 0 : 1;
        job.gapCells = {gap, gap, gap};
    }
    const UnitGrid& grid = *job.grid;
    const float cells = float(grid.X) * float(grid.Y) * float(grid.Z);
    // Wanted cells divided by the mean volume of the six orientations. A unit of 1000000 cells, a
    // fraction of 0.5 and bricks of 1000 cells give 500 bricks.
    job.required = int64_t(std::floor(cells * job.fraction * 6.0f / volumes));
}

// Intervals [a, a1) and [b, b1) on a circle of period p.
bool Overlap(int a, int a1, int b, int b1, int p) {
    // Both starts must lie in 0 .. p - 1, while the ends may run past p. With p = 100, [95, 105)
    // meets [2, 6) because 105 > 2 + 100.
    if (a < b)
        return b < a1 || b1 > a + p;
    return a < b1 || a1 > b + p;
}

bool BoxesOverlap(const ParticleBox& u, const ParticleBox& v, const UnitGrid& grid) {
    return Overlap(u.x0, u.x1, v.x0, v.x1, grid.X) && Overlap(u.y0, u.y1, v.y0, v.y1, grid.Y) &&
           Overlap(u.z0, u.z1, v.z0, v.z1, grid.Z);
}

// Widens a side by the gap at both ends and brings its start back into the period: low 2, length
// 5, gap 3 and period 100 give a = 99 and a1 = 110.
void Grow(int low, int length, int gap, int period, int& a, int& a1) {
    a = low - gap;
    if (a < 0)
        a += period;
    a1 = a + length + 2 * gap;
}

// The cell index of (x, y, z) wrapped into the unit.
std::size_t Wrapped(const UnitGrid& g, int x, int y, int z) {
    x = ((x % g.X) + g.X) % g.X;
    y = ((y % g.Y) + g.Y) % g.Y;
    z = ((z % g.Z) + g.Z) % g.Z;
    // X runs fastest, then Y, then Z, the order of the grid's cells.
    return std::size_t(x) + std::size_t(g.X) * (std::size_t(y) + std::size_t(g.Y) * z);
}

// A box may run past the unit's end, so the visitor has to wrap the coordinates.
template <typename Visit> void ForEachCell(const ParticleBox& b, Visit visit) {
    for (int z = b.z0; z < b.z1; ++z)
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                visit(x, y, z);
}

bool PhaseOne(ParticleJob& job, platform::random::Random15& random) {
    const UnitGrid& grid = *job.grid;
    const bool fixed = job.flags & kParticleFixedOrientation;
    job.bricks.clear();
    job.placed = 0;
    int attempts = 0, accepted = 0;
    while (job.placed < job.required) {
        // The order of the draws decides the pattern: swapping them, or drawing an orientation
        // when it is fixed, changes what a given seed produces.
        const int z = random.Next() % grid.Z;
        const int y = random.Next() % grid.Y;
        const int x = random.Next() % grid.X;
        const int o = fixed ? 0 : random.Next() % 6;
        const auto& size = job.orientations[o];
        const ParticleBox box{x, y, z, x + size[0], y + size[1], z + size[2]};
        // Only the new brick is grown. Growing the stored ones too would double the gap.
        ParticleBox grown;
        Grow(x, size[0], job.gapCells[0], grid.X, grown.x0, grown.x1);
        Grow(y, size[1], job.gapCells[1], grid.Y, grown.y0, grown.y1);
        Grow(z, size[2], job.gapCells[2], grid.Z, grown.z0, grown.z1);
        bool free = true;
        for (const ParticleBox& other : job.bricks)
            if (BoxesOverlap(grown, other, grid)) {
                free = false;
                break;
            }
        if (free) {
            job.bricks.push_back(box);
            ++job.placed;
            ++accepted;
        }
        if (++attempts == kWindow) {
            const int64_t missing = job.required - job.placed;
            // Gives up on few hits with many bricks missing: 150 accepted with 4000 missing stop,
            // since 3000 < 4000, but with 2500 missing the search goes on. The bricks placed so
            // far stay in the job for PhaseTwo.
            if (accepted < 200 && int64_t(accepted) * 20 < missing)
                return false;
            attempts = accepted = 0;
        }
    }
    return true;
}

// Face and edge neighbours owned by a particle.
void CountOwnedNeighbours(const ParticleJob& job, const std::vector<uint32_t>& owner, int x, int y,
                          int z, int& faces, int& edges) {
    const UnitGrid& g = *job.grid;
    faces = edges = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int away = std::abs(dx) + std::abs(dy) + std::abs(dz);
                // The cell itself and its eight corner neighbours do not count.
                if (away == 0 || away == 3)
                    continue;
                if (owner[Wrapped(g, x + dx, y + dy, z + dz)] == 0)
                    continue;
                (away == 1 ? faces : edges) += 1;
            }
}

// The one particle owning cells within the gap around the cell; 0 when none
// or several.
uint32_t SoleOwnerNear(const ParticleJob& job, const std::vector<uint32_t>& owner, int x, int y,
                       int z) {
    const UnitGrid& g = *job.grid;
    const auto& gap = job.gapCells;
    uint32_t found = 0;
    for (int dz = -gap[2]; dz <= gap[2]; ++dz)
        for (int dy = -gap[1]; dy <= gap[1]; ++dy)
            for (int dx = -gap[0]; dx <= gap[0]; ++dx) {
                const uint32_t o = owner[Wrapped(g, x + dx, y + dy, z + dz)];
                if (o == 0)
                    continue;
                // Cells near two particles are refused, so growth never closes the gap between
                // them.
                if (found != 0 && o != found)
                    return 0;
                found = o;
            }
    return found;
}

bool PhaseTwo(ParticleJob& job, platform::random::Random15& random, std::vector<uint32_t>& owner) {
    const UnitGrid& g = *job.grid;
    // 32-bit particle numbers: any count of bricks keeps its own number.
    owner.assign(std::size_t(g.CellCount()), 0);
    int64_t filled = 0;
    for (std::size_t i = 0; i < job.bricks.size(); ++i)
        ForEachCell(job.bricks[i], [&](int x, int y, int z) {
            uint32_t& o = owner[Wrapped(g, x, y, z)];
            // A cell is counted once, even where a brick longer than the unit wraps onto itself.
            if (o == 0)
                ++filled;
            // Numbered from 1, because 0 means the cell belongs to no particle.
            o = uint32_t(i + 1);
        });
    // The target is now an exact number of cells, no longer a number of bricks.
    const int64_t target = int64_t(std::floor(double(job.fraction) * double(g.CellCount())));
    int attempts = 0, added = 0;
    while (filled < target) {
        const int z = random.Next() % g.Z;
        const int y = random.Next() % g.Y;
        const int x = random.Next() % g.X;
        const std::size_t at = Wrapped(g, x, y, z);
        if (owner[at] == 0) {
            int faces, edges;
            CountOwnedNeighbours(job, owner, x, y, z, faces, edges);
            // One owned face alone is not enough, which keeps single cells from growing out as
            // spikes.
            if (faces >= 2 || (faces == 1 && edges >= 1)) {
                const uint32_t sole = SoleOwnerNear(job, owner, x, y, z);
                if (sole != 0) {
                    owner[at] = sole;
                    ++filled;
                    ++added;
                }
            }
        }
        if (++attempts == kWindow) {
            const int64_t missing = target - filled;
            // The same test as in PhaseOne with other limits: 50 cells added with 6000 missing
            // stop the growth, since 5000 < 6000.
            if (added < 100 && int64_t(added) * 100 < missing)
                return false;
            attempts = added = 0;
        }
    }
    return true;
}

} // namespace particle_placement

bool PlaceParticles(ParticleJob& job) {
    namespace pp = particle_placement;
    // Written as !(a > 0) so that a NaN is refused as well.
    if (!job.grid || !job.grid->HasCells() || !(job.dpiX > 0) || !(job.dpiY > 0) ||
        !(job.dpiZ > 0) || !(job.brickX > 0) || !(job.brickY > 0) || !(job.brickZ > 0) ||
        !(job.gap >= 0) || !(job.fraction >= 0) || job.fraction > 1)
        return false;
    UnitGrid& grid = *job.grid;
    pp::Prepare(job);
    platform::random::Random15 random(job.seed);
    if (pp::PhaseOne(job, random)) {
        // The old contents are cleared, so cells outside the bricks become 0.
        std::fill(grid.cells.begin(), grid.cells.end(), 0);
        for (const ParticleBox& box : job.bricks)
            pp::ForEachCell(box, [&](int x, int y, int z) {
                grid.cells[pp::Wrapped(grid, x, y, z)] = job.value;
            });
        return true;
    }
    std::vector<uint32_t> owner;
    // Continues the random sequence where PhaseOne stopped. On failure the grid has not been
    // touched.
    if (!pp::PhaseTwo(job, random, owner))
        return false;
    for (std::size_t i = 0; i < owner.size(); ++i)
        grid.cells[i] = owner[i] ? job.value : 0;
    return true;
}

} // namespace zmd
