// Building the box hierarchy: a binary tree split where rays least often
// have to test both sides, then folded into nodes of eight children over
// leaves of four triangles.
#include "QxBoxTree.h"

#include "ParallelTasks.h"
#include "qxscene/QxLargePages.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A leaf holds at most this many triangles: one lane each in a leaf's test.
constexpr int32_t kQxBoxTreeLeaf = 4;
// Subtrees below this many triangles are built whole by one task.
constexpr int32_t kQxBoxTreeTask = 1 << 15;
// Below this depth of the binary tree ranges split at their medians: at most
// 31 levels more for any count of triangles.
constexpr int kQxBoxTreeDeep = 32;

// A triangle's box while building; its centre is the box's, made where it
// is needed (28 bytes an item rather than 40: each level of the build
// passes over all of them).
struct QxBoxTreeItem {
    float min[3], max[3];
    int32_t triangle;
    float Centre(int k) const { return (min[k] + max[k]) * 0.5f; }
};

struct QxBoxTreeBox {
    float min[3], max[3];
};

// A node of the binary tree: its first child follows it, `first` is the
// second; a leaf's `first` indexes the sorted items.
struct QxBinaryNode {
    QxBoxTreeBox box;
    int32_t first;
    int32_t count; // leaf: triangles; inner: 0
};

QxBoxTreeBox QxBoxTreeBoxOf(const QxBoxTreeItem* items, int32_t count) {
    QxBoxTreeBox box;
    for (int k = 0; k < 3; ++k)
        box.min[k] = INFINITY, box.max[k] = -INFINITY;
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], items[i].min[k]);
            box.max[k] = std::max(box.max[k], items[i].max[k]);
        }
    return box;
}

int QxBoxTreeAxis(const QxBoxTreeBox& box) {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (box.max[k] - box.min[k] > box.max[axis] - box.min[axis])
            axis = k;
    return axis;
}

float QxBoxTreeArea(const QxBoxTreeBox& b) {
    const float x = b.max[0] - b.min[0], y = b.max[1] - b.min[1], z = b.max[2] - b.min[2];
    return x * y + y * z + z * x;
}

void QxBoxTreeGrow(QxBoxTreeBox& box, const QxBoxTreeBox& other) {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], other.min[k]);
        box.max[k] = std::max(box.max[k], other.max[k]);
    }
}

constexpr QxBoxTreeBox kQxBoxTreeEmpty = {{INFINITY, INFINITY, INFINITY},
                                          {-INFINITY, -INFINITY, -INFINITY}};

// Leaves a part of `count` triangles needs.
int32_t QxBoxTreeLeaves(int32_t count) {
    return (count + kQxBoxTreeLeaf - 1) / kQxBoxTreeLeaf;
}

// Where a range above the leaf size splits: a count of whole leaves, so that
// every leaf but the last of a range is full and no lane of a leaf's test is
// wasted.
int32_t QxBoxTreeWholeLeaves(int32_t lower, int32_t count) {
    const int32_t whole = (lower + kQxBoxTreeLeaf / 2) / kQxBoxTreeLeaf * kQxBoxTreeLeaf;
    return std::clamp(whole, kQxBoxTreeLeaf, (count - 1) / kQxBoxTreeLeaf * kQxBoxTreeLeaf);
}

// The most bins a split sorts a range's items into along each axis.
constexpr int kQxBoxTreeBins = 32;
// Ranges of this many items and more are binned by a sample of their items.
constexpr int32_t kQxBoxTreeSampled = 1 << 12;
// Ranges of this many items and more are binned on all processors.
constexpr int32_t kQxBoxTreeParallelBins = 1 << 18;

typedef float QxBoxTreeFloats __attribute__((vector_size(16)));
typedef int32_t QxBoxTreeInts __attribute__((vector_size(16)));

// The bins of a split, per axis: each bin's box, four floats at a time (the
// fourth lane unused), and its count of items.
struct QxBoxTreeBins {
    struct Bin {
        QxBoxTreeFloats min, max;
    };
    Bin bin[3][kQxBoxTreeBins];
    int32_t count[3][kQxBoxTreeBins];
    void Clear(int bins) {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < bins; ++c) {
                bin[k][c].min = QxBoxTreeFloats{} + INFINITY;
                bin[k][c].max = QxBoxTreeFloats{} - INFINITY;
                count[k][c] = 0;
            }
    }
    void Merge(const QxBoxTreeBins& other, int bins) {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < bins; ++c) {
                Bin& b = bin[k][c];
                const Bin& o = other.bin[k][c];
                b.min = o.min < b.min ? o.min : b.min;
                b.max = o.max > b.max ? o.max : b.max;
                count[k][c] += other.count[k][c];
            }
    }
};

// Every `step`-th of items [0, count) into `out`: along each axis the bin of
// the centre's (centre - low) * scale, rounded down (no number or below 0:
// the first; beyond the last: the last), all three axes at once. Items go in
// turn to `out` and a second set, merged at the end: neighbours mostly fall
// in one bin and each would otherwise wait on the last one's growth. (The
// fourth lane of an item's lower corner is the next field, never read back.)
void QxBoxTreeBin(const QxBoxTreeItem* items, int32_t count, int32_t step, int bins,
                  QxBoxTreeFloats low, QxBoxTreeFloats scale, QxBoxTreeBins& out) {
    QxBoxTreeBins odd;
    odd.Clear(bins);
    QxBoxTreeBins* const sets[2] = {&out, &odd};
    for (int32_t i = 0, turn = 0; i < count; i += step, turn ^= 1) {
        // (The fourth lane of `max` zero rather than the triangle's number,
        // which as a float would be one of those the processor is slow at.)
        QxBoxTreeFloats min, max = {};
        std::memcpy(&min, items[i].min, sizeof min);
        std::memcpy(&max, items[i].max, sizeof items[i].max);
        // QxBoxTreeItem::Centre for the three axes, by the same operations.
        const QxBoxTreeFloats centre = (min + max) * 0.5f;
        QxBoxTreeFloats at = (centre - low) * scale;
        at = at > 0 ? at : QxBoxTreeFloats{};
        at = at < float(bins - 1) ? at : QxBoxTreeFloats{} + float(bins - 1);
        const QxBoxTreeInts b = __builtin_convertvector(at, QxBoxTreeInts);
        QxBoxTreeBins& set = *sets[turn];
        for (int k = 0; k < 3; ++k) {
            QxBoxTreeBins::Bin& bin = set.bin[k][b[k]];
            ++set.count[k][b[k]];
            bin.min = min < bin.min ? min : bin.min;
            bin.max = max > bin.max ? max : bin.max;
        }
    }
    out.Merge(odd, bins);
}

// Items [0, count) split in two, the lower part first; returns the lower
// part's count. The cut is the one of a few evenly spaced cuts along each
// axis (by the triangles' centres) that a ray crossing the box is least
// likely to have to test both sides of: the sides' surfaces, each weighted
// by its leaves, add up to the least. It then moves to whole leaves, the
// triangles nearest to it crossing over. Where all centres fall between two
// cuts on every axis, and at `depth` kQxBoxTreeDeep and below, the median
// splits (along the axis of the cheapest cut, the longest where there is
// none): lopsided cuts could otherwise stack up levels without bound, and a
// cast's stack holds a bounded number.
int32_t QxBoxTreeSplit(QxBoxTreeItem* items, int32_t count, const QxBoxTreeBox& box, int depth) {
    // Up to 32 bins; a small range fewer (two items a bin at least): the
    // lowest levels hold most ranges, and setting up bins there would cost
    // more than sorting their few items into them.
    const int binCount = std::clamp(count / 2, 4, kQxBoxTreeBins);
    float lo[3], perUnit[3];
    for (int k = 0; k < 3; ++k) {
        const float extent = box.max[k] - box.min[k];
        lo[k] = box.min[k];
        perUnit[k] = extent > 0 ? float(binCount) / extent : 0;
    }
    // (A centre no number or out of reach lands in an end bin.)
    const auto binOf = [&](const QxBoxTreeItem& item, int k) {
        const float at = (item.Centre(k) - lo[k]) * perUnit[k];
        return at > 0 ? int(std::min(at, float(binCount - 1))) : 0;
    };
    // A large range's cuts are weighed by every few of its items (counted
    // for as many): the cheapest cut comes out the same but for a hair, for
    // a fraction of the work.
    const int32_t step = count >= kQxBoxTreeSampled ? 4 : 1;
    QxBoxTreeBins bins;
    bins.Clear(binCount);
    const QxBoxTreeFloats low = {lo[0], lo[1], lo[2], 0},
                          scale = {perUnit[0], perUnit[1], perUnit[2], 0};
    if (count >= kQxBoxTreeParallelBins) {
        // The top ranges, which few processors split at once: their items
        // binned a part at a time on all of them.
        const int32_t chunk = kQxBoxTreeParallelBins / 4;
        std::vector<QxBoxTreeBins> parts(std::size_t((count + chunk - 1) / chunk));
        qxscene::ParallelTasks(parts.size(), [&](std::size_t c) {
            const int32_t first = int32_t(c) * chunk;
            parts[c].Clear(binCount);
            QxBoxTreeBin(items + first, std::min(chunk, count - first), step, binCount, low, scale,
                         parts[c]);
        });
        for (const QxBoxTreeBins& part : parts)
            bins.Merge(part, binCount);
    } else {
        QxBoxTreeBin(items, count, step, binCount, low, scale, bins);
    }
    const auto binBox = [](const QxBoxTreeBins::Bin& b) {
        return QxBoxTreeBox{{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}};
    };
    int axis = QxBoxTreeAxis(box), cut = -1;
    float cheapest = INFINITY;
    for (int k = 0; k < 3; ++k) {
        // The cost of each cut after bin c: the upper sides from the top
        // down, then the lower sides from the bottom up.
        float upperArea[kQxBoxTreeBins];
        int32_t upperCount[kQxBoxTreeBins];
        QxBoxTreeBox side = kQxBoxTreeEmpty;
        int32_t n = 0;
        for (int c = binCount - 1; c > 0; --c) {
            QxBoxTreeGrow(side, binBox(bins.bin[k][c]));
            n += bins.count[k][c];
            upperArea[c - 1] = QxBoxTreeArea(side), upperCount[c - 1] = n;
        }
        side = kQxBoxTreeEmpty;
        n = 0;
        for (int c = 0; c + 1 < binCount; ++c) {
            QxBoxTreeGrow(side, binBox(bins.bin[k][c]));
            n += bins.count[k][c];
            if (n == 0 || upperCount[c] == 0)
                continue;
            const float cost = QxBoxTreeArea(side) * float(QxBoxTreeLeaves(n * step)) +
                               upperArea[c] * float(QxBoxTreeLeaves(upperCount[c] * step));
            if (cost < cheapest)
                cheapest = cost, cut = c, axis = k;
        }
    }
    const auto byCentre = [axis](const QxBoxTreeItem& a, const QxBoxTreeItem& b) {
        return a.Centre(axis) < b.Centre(axis);
    };
    if (cut < 0 || depth >= kQxBoxTreeDeep) {
        const int32_t half = QxBoxTreeWholeLeaves(count / 2, count);
        std::nth_element(items, items + half, items + count, byCentre);
        return half;
    }
    const int32_t lower = int32_t(
        std::partition(items, items + count,
                       [&](const QxBoxTreeItem& item) { return binOf(item, axis) <= cut; }) -
        items);
    const int32_t whole = QxBoxTreeWholeLeaves(lower, count);
    if (whole < lower)
        std::nth_element(items, items + whole, items + lower, byCentre);
    else if (whole > lower)
        std::nth_element(items + lower, items + whole, items + count, byCentre);
    return whole;
}

// Each triangle's box, on all processors.
std::unique_ptr<QxBoxTreeItem[]> QxBoxTreeItems(const QxPolygonList& mesh) {
    const int32_t n = mesh.GetTriangleCount();
    std::unique_ptr<QxBoxTreeItem[]> items(new QxBoxTreeItem[std::size_t(n)]);
    qxscene::AdviseLargePages(items.get(), std::size_t(n) * sizeof(QxBoxTreeItem));
    const int32_t chunk = 1 << 16;
    qxscene::ParallelTasks(std::size_t((n + chunk - 1) / chunk), [&](std::size_t c) {
        for (int32_t i = int32_t(c) * chunk; i < std::min(n, int32_t(c + 1) * chunk); ++i) {
            const auto& t = mesh.Triangles()[std::size_t(i)];
            QxBoxTreeItem& item = items[std::size_t(i)];
            const float *a = mesh.GetVertex(t.v[0]), *b = mesh.GetVertex(t.v[1]),
                        *c3 = mesh.GetVertex(t.v[2]);
            for (int k = 0; k < 3; ++k) {
                item.min[k] = std::min({a[k], b[k], c3[k]});
                item.max[k] = std::max({a[k], b[k], c3[k]});
            }
            item.triangle = i;
        }
    });
    return items;
}

// The binary tree over the items (which it sorts), depth first: a node, its
// lower side, its upper side.
std::vector<QxBinaryNode> QxBinaryTree(QxBoxTreeItem* items, int32_t n) {
    // The top of the tree: large ranges split level by level (the ranges of
    // one level on all processors); each range left is a task.
    struct Top {
        int32_t first, count;
        QxBoxTreeBox box;
        int32_t lower = -1, upper = -1; // children in `top`; -1: a task
        int32_t task = -1;
        int depth = 0;
    };
    std::vector<Top> top{{0, n, QxBoxTreeBoxOf(items, n)}};
    std::vector<int32_t> level{0}, tasks;
    while (!level.empty()) {
        std::vector<int32_t> split;
        for (int32_t t : level)
            (top[std::size_t(t)].count > kQxBoxTreeTask ? split : tasks).push_back(t);
        std::vector<int32_t> lower(split.size());
        qxscene::ParallelTasks(split.size(), [&](std::size_t i) {
            const Top& range = top[std::size_t(split[i])];
            lower[i] = QxBoxTreeSplit(items + range.first, range.count, range.box, range.depth);
        });
        level.clear();
        for (std::size_t i = 0; i < split.size(); ++i) {
            const int32_t t = split[i];
            const int32_t first = top[std::size_t(t)].first, count = top[std::size_t(t)].count;
            const int32_t half = lower[i];
            top[std::size_t(t)].lower = int32_t(top.size());
            const int depth = top[std::size_t(t)].depth + 1;
            top.push_back({first, half, {}, -1, -1, -1, depth});
            top[std::size_t(t)].upper = int32_t(top.size());
            top.push_back({first + half, count - half, {}, -1, -1, -1, depth});
            level.push_back(int32_t(top.size()) - 2);
            level.push_back(int32_t(top.size()) - 1);
        }
        qxscene::ParallelTasks(level.size(), [&](std::size_t i) {
            Top& range = top[std::size_t(level[i])];
            range.box = QxBoxTreeBoxOf(items + range.first, range.count);
        });
    }
    // Each task's subtree in its own list, its inner nodes numbered from 0.
    std::vector<std::vector<QxBinaryNode>> built(tasks.size());
    qxscene::ParallelTasks(tasks.size(), [&](std::size_t i) {
        Top& range = top[std::size_t(tasks[i])];
        range.task = int32_t(i);
        std::vector<QxBinaryNode>& nodes = built[i];
        // Leaves hold at least one triangle and inner nodes two children,
        // so a range has fewer than twice as many nodes as triangles.
        nodes.reserve(std::size_t(range.count) / 2 + 1);
        struct Build {
            std::vector<QxBinaryNode>& nodes;
            QxBoxTreeItem* items;
            int32_t Run(int32_t first, int32_t count, const QxBoxTreeBox& box, int depth) {
                const int32_t index = int32_t(nodes.size());
                if (count <= kQxBoxTreeLeaf) {
                    nodes.push_back({box, first, count});
                    return index;
                }
                nodes.push_back({box, 0, 0});
                const int32_t half = QxBoxTreeSplit(items + first, count, box, depth);
                Run(first, half, QxBoxTreeBoxOf(items + first, half), depth + 1);
                const int32_t second =
                    Run(first + half, count - half,
                        QxBoxTreeBoxOf(items + first + half, count - half), depth + 1);
                nodes[std::size_t(index)].first = second;
                return index;
            }
        } build{nodes, items};
        build.Run(range.first, range.count, range.box, range.depth);
    });
    std::size_t total = top.size() - tasks.size();
    for (const auto& nodes : built)
        total += nodes.size();
    std::vector<QxBinaryNode> out;
    out.reserve(total);
    struct Emit {
        std::vector<QxBinaryNode>& out;
        const std::vector<Top>& top;
        const std::vector<std::vector<QxBinaryNode>>& built;
        void Run(int32_t t) {
            const Top& range = top[std::size_t(t)];
            if (range.task >= 0) {
                const int32_t base = int32_t(out.size());
                const auto& nodes = built[std::size_t(range.task)];
                out.insert(out.end(), nodes.begin(), nodes.end());
                for (auto node = out.begin() + base; node != out.end(); ++node)
                    if (node->count == 0)
                        node->first += base;
                return;
            }
            const int32_t index = int32_t(out.size());
            out.push_back({range.box, 0, 0});
            Run(range.lower);
            out[std::size_t(index)].first = int32_t(out.size());
            Run(range.upper);
        }
    } emit{out, top, built};
    emit.Run(0);
    return out;
}

// A large page's size: a mapping of this size or more starts on a boundary
// of one.
constexpr std::size_t kQxBoxTreeLargePage = std::size_t(2) << 20;

} // namespace

void QxBoxTreeUnmap::operator()(void* p) const {
    if (p)
        munmap(p, bytes);
}

// The mapping of `block` cut to its first `bytes` (whole pages of the
// mapping's own size kept).
template <class T>
void QxBoxTree::Trim(std::unique_ptr<T[], QxBoxTree::Unmap>& block, std::size_t bytes) {
    const std::size_t page = block.get_deleter().bytes >= kQxBoxTreeLargePage
                                 ? kQxBoxTreeLargePage
                                 : std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t kept = std::max((bytes + page - 1) / page * page, page);
    if (kept >= block.get_deleter().bytes)
        return;
    munmap(reinterpret_cast<char*>(block.get()) + kept, block.get_deleter().bytes - kept);
    block.get_deleter().bytes = kept;
}

// `count` items of T in a mapping of their own (zeros, which the items'
// types take as they are).
template <class T> std::unique_ptr<T[], QxBoxTree::Unmap> QxBoxTree::Map(std::size_t count) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t bytes =
        (std::max<std::size_t>(count, 1) * sizeof(T) + page - 1) / page * page;
    const std::size_t align = bytes >= kQxBoxTreeLargePage ? kQxBoxTreeLargePage : page;
    void* mapped = mmap(nullptr, bytes + align - page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    // The start moved to the boundary, the rest before and after it given back.
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (begin + align - 1) & ~(align - 1);
    if (start > begin)
        munmap(mapped, start - begin);
    if (align - page > start - begin)
        munmap(reinterpret_cast<void*>(start + bytes), align - page - (start - begin));
    qxscene::AdviseLargePages(reinterpret_cast<void*>(start), bytes);
    return std::unique_ptr<T[], QxBoxTree::Unmap>(reinterpret_cast<T*>(start),
                                                  QxBoxTree::Unmap{bytes});
}

QxBoxTree::QxBoxTree(const QxPolygonList& mesh) {
    const int32_t n = mesh.GetTriangleCount();
    if (n == 0)
        return;
    std::unique_ptr<QxBoxTreeItem[]> items = QxBoxTreeItems(mesh);
    const std::vector<QxBinaryNode> binary = QxBinaryTree(items.get(), n);
    // Every box is widened by a few hundred units of the float rounding of
    // the mesh's largest coordinate: the ray's boxes are tested in float from
    // an origin rounded to float, and the widening covers that rounding, so
    // no box that the exact ray touches is passed over.
    const QxBoxTreeBox& all = binary[0].box;
    float largest = 0;
    for (int k = 0; k < 3; ++k)
        largest = std::max({largest, std::fabs(all.min[k]), std::fabs(all.max[k])});
    const float pad = std::max(largest * 0x1p-16f, FLT_MIN);
    for (int k = 0; k < 3; ++k) {
        m_RootBox[2 * k] = double(all.min[k]) - pad;
        m_RootBox[2 * k + 1] = double(all.max[k]) + pad;
    }
    // Folding: a node takes its two children, then again and again the
    // inner child of the largest surface in place of its own two children,
    // until it has eight. The binary leaves become the leaves, numbered in
    // the order the folding meets them.
    std::vector<int32_t> leafOf; // a leaf's binary node
    // Written in place: a node takes at least one inner node of the binary
    // tree (fewer than half of its nodes), and what the folding leaves
    // untouched is given back after it, never having cost a page.
    m_pNodes = Map<Node>(binary.size() / 2 + 1);
    Node* const nodes = m_pNodes.get();
    int32_t nodeCount = 0;
    int depth = 0;
    struct Fold {
        const std::vector<QxBinaryNode>& binary;
        Node* nodes;
        int32_t& made;
        std::vector<int32_t>& leafOf;
        float pad;
        int& deepest;
        int32_t Child(int32_t b, int depth) {
            if (binary[std::size_t(b)].count > 0) {
                leafOf.push_back(b);
                return ~int32_t(leafOf.size() - 1);
            }
            return Run(b, depth + 1);
        }
        int32_t Run(int32_t b, int depth) {
            deepest = std::max(deepest, depth);
            const int32_t index = made++;
            int32_t kids[8] = {b + 1, binary[std::size_t(b)].first};
            int count = 2;
            while (count < 8) {
                int widest = -1;
                float area = -1;
                for (int i = 0; i < count; ++i) {
                    const QxBinaryNode& kid = binary[std::size_t(kids[i])];
                    if (kid.count == 0 && QxBoxTreeArea(kid.box) > area)
                        widest = i, area = QxBoxTreeArea(kid.box);
                }
                if (widest < 0)
                    break;
                const int32_t k = kids[widest];
                kids[widest] = k + 1;
                kids[count++] = binary[std::size_t(k)].first;
            }
            Node node;
            for (int i = 0; i < 8; ++i) {
                for (int k = 0; k < 3; ++k) {
                    node.box[2 * k][i] = INFINITY;
                    node.box[2 * k + 1][i] = -INFINITY;
                }
                node.child[i] = 0;
            }
            for (int i = 0; i < count; ++i) {
                const QxBoxTreeBox& box = binary[std::size_t(kids[i])].box;
                for (int k = 0; k < 3; ++k) {
                    node.box[2 * k][i] = box.min[k] - pad;
                    node.box[2 * k + 1][i] = box.max[k] + pad;
                }
                node.child[i] = Child(kids[i], depth);
            }
            nodes[std::size_t(index)] = node;
            return index;
        }
    } fold{binary, nodes, nodeCount, leafOf, pad, depth};
    m_nRoot = fold.Child(0, 0);
    // A cast's stack holds at most seven entries a level below the root.
    assert(7 * depth + 1 <= kQxBoxTreeStack);
    m_nNodes = nodeCount;
    Trim(m_pNodes, std::size_t(nodeCount) * sizeof(Node));
    // The leaves' corners, on all processors.
    m_pLeaves = Map<Leaf>(leafOf.size());
    const std::size_t chunk = 1 << 14;
    qxscene::ParallelTasks((leafOf.size() + chunk - 1) / chunk, [&](std::size_t c) {
        for (std::size_t l = c * chunk; l < std::min(leafOf.size(), (c + 1) * chunk); ++l) {
            const QxBinaryNode& b = binary[std::size_t(leafOf[l])];
            Leaf& leaf = m_pLeaves[l];
            for (int i = 0; i < 4; ++i) {
                const int32_t triangle =
                    i < b.count ? items[std::size_t(b.first + i)].triangle : -1;
                leaf.triangle[i] = triangle;
                for (int corner = 0; corner < 3; ++corner) {
                    static const float kNone[3] = {0, 0, 0};
                    const float* v =
                        triangle < 0
                            ? kNone
                            : mesh.GetVertex(mesh.Triangles()[std::size_t(triangle)].v[corner]);
                    for (int k = 0; k < 3; ++k)
                        leaf.corner[3 * corner + k][i] = v[k];
                }
            }
        }
    });
}

QxBoxTree::~QxBoxTree() = default;
