/*
 * Lets the layout handle an assembly as a single entry and carries the result back to its parts.
 * MergeAssemblies replaces the three parallel vectors with shorter ones in which a unit keeps
 * copies of its parts, and UnionOf builds its common footprint. UnitBox and MoveUnit then look at
 * `parts`: when it is empty they work on the entry's own node, otherwise on each part's node.
 * UnitFloors gives one value per node it receives, so its result matches the list as it stood at
 * that call, and merging afterwards shifts the indices.
 */
#include "pack/AssemblyUnits.h"

#include "LayoutRaster.h"

#include "_QxScene/QxNode_.h"

#include <algorithm>
#include <cstring>
#include <map>

std::vector<double> UnitFloors(const std::vector<LayoutNode>& nodes) {
    std::map<std::string, double> lowest;
    for (const LayoutNode& n : nodes)
        if (!n.source.assemblyId.empty()) {
            // The first part seen sets the floor and later ones can only lower it: parts at 2.0
            // and 0.5 both end up with 0.5, whatever their order.
            auto [at, fresh] = lowest.try_emplace(n.source.assemblyId, n.box[4]);
            if (!fresh)
                at->second = std::min(at->second, n.box[4]);
        }
    std::vector<double> floors;
    floors.reserve(nodes.size());
    for (const LayoutNode& n : nodes)
        floors.push_back(n.source.assemblyId.empty() ? n.box[4] : lowest[n.source.assemblyId]);
    return floors;
}

namespace {

LayoutProjection UnionOf(const std::vector<const LayoutProjection*>& parts) {
    LayoutProjection u;
    PixelRect all;
    std::size_t mm = 0;
    for (const LayoutProjection* p : parts) {
        // The first rectangle is taken as it is, so that the empty starting one does not take part
        // in the union.
        all = all.IsEmpty() ? p->rect : all.Union(p->rect);
        u.top = std::max(u.top, p->top);
        mm = std::max(mm, p->heights.size());
    }
    u.rect = all;
    u.width = all.Width();
    u.rows = all.Height();
    u.plane.assign(std::size_t(PlaneRowBytes(u.width)) * std::size_t(u.rows), 0);
    u.heights.assign(mm, PixelRect{});
    for (const LayoutProjection* p : parts) {
        OrBitmap(p->plane.data(), p->rect, u.plane.data(), all);
        // Content rectangles move from the part's plane into the union's.
        const int dx = p->rect.left - all.left, dy = p->rect.top - all.top;
        for (std::size_t k = 0; k < p->heights.size(); ++k) {
            const PixelRect& c = p->heights[k];
            if (c.IsEmpty())
                continue;
            const PixelRect moved{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
            u.heights[k] = u.heights[k].IsEmpty() ? moved : u.heights[k].Union(moved);
        }
    }
    u.prepared = true;
    return u;
}

} // namespace

// The three vectors must be of equal length and index-aligned on entry, and they are so again on
// return. Units stand in the order in which their first parts appear.
void MergeAssemblies(std::vector<LayoutNode>& nodes, std::vector<char>& prepare,
                     std::vector<LayoutProjection>& projections) {
    std::vector<LayoutNode> outNodes;
    std::vector<char> outPrepare;
    std::vector<LayoutProjection> outProjections;
    std::map<std::string, std::size_t> unitOf;
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string& id = nodes[i].source.assemblyId;
        if (id.empty()) {
            outNodes.push_back(std::move(nodes[i]));
            outPrepare.push_back(prepare[i]);
            outProjections.push_back(std::move(projections[i]));
            // An empty member list marks a plain entry, which the footprint loop below passes
            // over.
            members.emplace_back();
            continue;
        }
        // The index stored is the place the new unit is about to take in outNodes, so the unit
        // must be appended before anything else is.
        auto [at, fresh] = unitOf.try_emplace(id, outNodes.size());
        if (fresh) {
            LayoutNode unit;
            unit.node = nodes[i].node;
            unit.source = nodes[i].source;
            // The map already counts this assembly, so the first gets the plain label and the
            // second "Assembly#2".
            unit.label =
                unitOf.size() == 1 ? "Assembly" : "Assembly#" + std::to_string(unitOf.size());
            std::copy(std::begin(nodes[i].box), std::end(nodes[i].box), unit.box);
            outNodes.push_back(std::move(unit));
            outPrepare.push_back(1);
            outProjections.emplace_back();
            members.emplace_back();
        }
        // Looked up only after the append above, which may move the vector's elements and would
        // leave an earlier reference dangling.
        LayoutNode& unit = outNodes[at->second];
        const double* b = nodes[i].box;
        for (int k = 0; k < 6; k += 2) {
            unit.box[k] = std::min(unit.box[k], b[k]);
            unit.box[k + 1] = std::max(unit.box[k + 1], b[k + 1]);
        }
        outPrepare[at->second] = outPrepare[at->second] && prepare[i];
        members[at->second].push_back(i);
        unit.parts.push_back(nodes[i]);
    }
    // The units' footprints: the union of their parts'.
    for (std::size_t u = 0; u < outNodes.size(); ++u) {
        if (members[u].empty())
            continue;
        std::vector<const LayoutProjection*> parts;
        std::string error;
        for (std::size_t i : members[u]) {
            if (!projections[i].prepared && error.empty())
                error = projections[i].error;
            parts.push_back(&projections[i]);
        }
        // A unit with a part that was not to be prepared keeps its default projection, and its
        // parts' errors are not passed on.
        if (!outPrepare[u])
            continue;
        // One failed part fails the whole unit, with the first error text found, since a union
        // without that part would leave its area looking free.
        if (!error.empty()) {
            outProjections[u].error = error;
            continue;
        }
        outProjections[u] = UnionOf(parts);
    }
    nodes = std::move(outNodes);
    prepare = std::move(outPrepare);
    projections = std::move(outProjections);
}

bool UnitBox(const LayoutNode& n, CModelBoxes& boxes, int quarterTurns, double box[6],
             std::string& error) {
    if (n.parts.empty())
        return boxes.Box(n.source, TurnAndMove(NodePlacement(n.node), quarterTurns, 0, 0, 0), box,
                         error);
    bool first = true;
    // The parts' own placements are used and quarterTurns is ignored. If a file fails midway,
    // `box` may already hold the union of the earlier parts.
    for (const LayoutNode& part : n.parts) {
        double b[6];
        if (!boxes.Box(part.source, NodePlacement(part.node), b, error))
            return false;
        for (int k = 0; k < 6; k += 2) {
            box[k] = first ? b[k] : std::min(box[k], b[k]);
            box[k + 1] = first ? b[k + 1] : std::max(box[k + 1], b[k + 1]);
        }
        first = false;
    }
    return !first;
}

void MoveUnit(const LayoutNode& n, int quarterTurns, double dx, double dy, double dz) {
    if (n.parts.empty()) {
        SetNodePlacement(n.node, TurnAndMove(NodePlacement(n.node), quarterTurns, float(dx),
                                             float(dy), float(dz)));
        return;
    }
    // The same shift for each part keeps their places relative to one another. The unit's own node
    // is its first part's, so moving it here as well would shift that part twice.
    for (const LayoutNode& part : n.parts)
        SetNodePlacement(part.node,
                         TurnAndMove(NodePlacement(part.node), 0, float(dx), float(dy), float(dz)));
}
