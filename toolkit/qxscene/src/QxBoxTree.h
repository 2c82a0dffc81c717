#pragma once
// The box hierarchy of one mesh for ray casts: boxes of triangle groups,
// split at the median of the longest axis down to a few triangles a leaf.
// Built once per mesh on the first pick (QxPolygonList::BoxTree): the top
// splits one after the other, the subtrees below them on all processors,
// laid out as one depth-first build lays them out.
// Thread rule: immutable after construction; casts from any thread.
#include "qxscene/QxPolygonList.h"

#include <cstdint>
#include <functional>
#include <vector>

class QxBoxTree {
public:
    explicit QxBoxTree(const QxPolygonList& mesh);

    struct Hit {
        double t = 0; // along the ray: origin + t * direction
        int32_t triangle = -1;
    };
    // The nearest hit with t > 0 that `accept` (may be empty) takes, on the
    // ray origin + t * direction; false when there is none. Both faces of a
    // triangle are hit.
    bool Cast(const double origin[3], const double direction[3], Hit& hit,
              const std::function<bool(double t, int32_t triangle)>& accept) const;

    int32_t NodeCount() const { return int32_t(m_Nodes.size()); }

private:
    struct Node {
        float min[3], max[3];
        int32_t first; // leaf: first index into m_Order; inner: the second child
        int32_t count; // leaf: triangles; inner: 0 (the first child follows)
    };
    struct Item; // a triangle's box and centre while building

    const QxPolygonList& m_Mesh;
    std::vector<Node> m_Nodes;
    std::vector<int32_t> m_Order;
};

// The ray-triangle test of the picking (Moller-Trumbore, in double): t along
// the ray, or false when the ray misses the triangle or lies in its plane.
bool QxRayTriangle(const double origin[3], const double direction[3], const float* a,
                   const float* b, const float* c, double& t);
