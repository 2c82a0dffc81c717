#pragma once
// The box hierarchy of one mesh for ray casts (picking). Built once per mesh
// on the first pick (QxPolygonList::BoxTree): a binary tree of boxes split
// along whichever axis and where a ray least often has to test both sides,
// down to four triangles a leaf (the top splits level by level, the largest
// binned on all processors, the subtrees below them side by side), then
// folded into nodes of eight children whose boxes a ray tests in one go (a
// third of the binary tree's depth: a cast waits on memory once a level),
// over leaves that hold the corners of four triangles side by side. The cast
// allocates nothing.
// Thread rule: immutable after construction; casts from any thread.
#include "qxscene/QxPolygonList.h"

#include <cmath>
#include <cstdint>
#include <memory>

// The entries a cast's stack holds: seven a level of the deepest tree.
constexpr int kQxBoxTreeStack = 512;

// Gives back a mapping of `bytes` (the box tree's own memory).
struct QxBoxTreeUnmap {
    std::size_t bytes = 0;
    void operator()(void* p) const;
};

class QxBoxTree {
public:
    explicit QxBoxTree(const QxPolygonList& mesh);
    ~QxBoxTree();
    QxBoxTree(const QxBoxTree&) = delete;
    QxBoxTree& operator=(const QxBoxTree&) = delete;

    struct Hit {
        double t = 0; // along the ray: origin + t * direction
        int32_t triangle = -1;
        // The triangle's corners a, b, c as the mesh holds them (read from
        // the leaf the cast has just tested rather than from the mesh, where
        // a large one's triangle and corners lie far apart).
        float corner[3][3] = {};
    };

    // Whether a hit counts (the scene's clip planes cut some away): a view of
    // a callable that lives as long as the cast, so that a cast allocates
    // nothing. Empty: every hit counts.
    class Accept {
    public:
        Accept() : m_pCall(nullptr), m_pContext(nullptr) {}
        template <class F>
        Accept(const F& f) // implicit, as a lambda is passed where an Accept is asked for
            : m_pCall([](const void* c, double t, int32_t triangle) {
                  return (*static_cast<const F*>(c))(t, triangle);
              }),
              m_pContext(&f) {}
        explicit operator bool() const { return m_pCall != nullptr; }
        bool operator()(double t, int32_t triangle) const {
            return m_pCall(m_pContext, t, triangle);
        }

    private:
        bool (*m_pCall)(const void*, double, int32_t);
        const void* m_pContext;
    };

    // The instruction sets a cast runs on: SSE2 (every x86-64) or AVX2. Each
    // finds the same hit, bit for bit: the triangles are tested in double
    // with the very operations of QxRayTriangle.
    enum class Kernel { kSse2, kAvx2 };
    // Whether this processor runs `kernel`.
    static bool HasKernel(Kernel kernel);

    // The nearest hit with 0 < t < limit that `accept` takes, on the ray
    // origin + t * direction; false when there is none. Both faces of a
    // triangle are hit; a triangle the ray lies in is not. Runs on the widest
    // kernel the processor has.
    bool Cast(const double origin[3], const double direction[3], Hit& hit, double limit = INFINITY,
              Accept accept = {}) const;
    // The same on the given kernel, which HasKernel must allow.
    bool Cast(Kernel kernel, const double origin[3], const double direction[3], Hit& hit,
              double limit = INFINITY, Accept accept = {}) const;

    int32_t NodeCount() const { return m_nNodes; }

    // The layout the casts walk. A node: eight children's boxes, widened by
    // a little (see the constructor), per axis the lower bounds then the
    // upper ones, a lane a child. A child is a node (>= 0), a leaf (~ its
    // index), or empty (a box no ray enters).
    struct alignas(64) Node {
        int32_t child[8];
        float box[6][8]; // min x, max x, min y, max y, min z, max z
    };
    // Up to four triangles, lane by lane: corners a, b, c (x, y, z each) as
    // the mesh holds them. A lane without a triangle has three equal
    // corners, which no ray hits.
    struct alignas(32) Leaf {
        float corner[9][4];
        int32_t triangle[4]; // -1: no triangle
    };
    struct Layout {
        const Node* nodes;
        const Leaf* leaves;
        int32_t root;
        const double* rootBox; // min x, max x, ... widened
    };

private:
    Layout View() const { return {m_pNodes.get(), m_pLeaves.get(), m_nRoot, m_RootBox}; }

    // The nodes and the leaves each in a mapping of their own, on large
    // pages where they fill one: taken from the heap they could lie on
    // memory touched before in small pages, and a cast, which reads a few
    // places far apart, would then wait on the address translation as well.
    using Unmap = QxBoxTreeUnmap;
    template <class T> static std::unique_ptr<T[], Unmap> Map(std::size_t count);
    template <class T> static void Trim(std::unique_ptr<T[], Unmap>& block, std::size_t bytes);
    std::unique_ptr<Node[], Unmap> m_pNodes;
    std::unique_ptr<Leaf[], Unmap> m_pLeaves;
    int32_t m_nNodes = 0;
    int32_t m_nRoot = 0;                      // as a child; without a triangle there is no leaf
    double m_RootBox[6] = {0, 0, 0, 0, 0, 0}; // min x, max x, ... widened
};

// The ray-triangle test of the picking (Moller-Trumbore, in double): t along
// the ray, or false when the ray misses the triangle or lies in its plane.
bool QxRayTriangle(const double origin[3], const double direction[3], const float* a,
                   const float* b, const float* c, double& t);
