#pragma once
// An immutable indexed triangle mesh: vertices (x, y, z floats) and triangles
// (three vertex indices each). Made once and shared (shared_ptr to const) by
// every node that shows it, so a model inserted twice holds one copy.
// Thread rule: immutable after construction, so any thread may read it; the
// box hierarchy of picking is built once, on first use, under a once flag.
#include "qxscene/QxExport.h"

#include "_QxScene/QxBBox.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QxBoxTree;

class QX_API QxPolygonList {
public:
    struct Triangle {
        int32_t v[3];
    };

    QxPolygonList(std::vector<float> vertices, std::vector<Triangle> triangles);
    ~QxPolygonList();
    QxPolygonList(const QxPolygonList&) = delete;
    QxPolygonList& operator=(const QxPolygonList&) = delete;

    // Polygons as corner indices, each polygon closed by a negative entry;
    // each is fan-triangulated from its first corner (a polygon of n corners
    // gives n - 2 triangles, fewer than three corners nothing). Null, with the
    // reason in `error`, for an index outside the vertices or a list whose
    // last polygon is not closed.
    static std::shared_ptr<const QxPolygonList> FromPolygons(std::vector<float> vertices,
                                                             const std::vector<int32_t>& polygons,
                                                             std::string* error = nullptr);

    // The mesh that a model file's nodes share, when a node still holds it
    // and the file has not changed since it was read (same size and
    // modification time); null otherwise. Reads nothing.
    static std::shared_ptr<const QxPolygonList> FindHeld(const std::string& path);
    // The mesh of an STL model file, read now unless held as FindHeld finds
    // it, and held for the file's nodes made while the result lives: a
    // caller reads a large file on a thread of its own and the scene's
    // thread then only makes the node. Null, with the reason, for a file
    // that cannot be read as STL. Any thread.
    static std::shared_ptr<const QxPolygonList> ReadHeld(const std::string& path,
                                                         std::string& error);

    int32_t GetVertexCount() const { return int32_t(m_Vertices.size() / 3); }
    int32_t GetTriangleCount() const { return int32_t(m_Triangles.size()); }
    const float* GetVertex(int32_t i) const { return &m_Vertices[3 * std::size_t(i)]; }
    const std::vector<float>& Vertices() const { return m_Vertices; }
    const std::vector<Triangle>& Triangles() const { return m_Triangles; }
    // Each triangle's three corners followed by -1, then one more -1: a list
    // of N entries holds (N - 1) / 4 triangles.
    void GetPolyListData(std::vector<int32_t>& out) const;
    // The box of the vertices that triangles use; all zero for no triangle.
    const QxBBox& GetBBox() const { return m_Box; }
    // The signed volume enclosed (divergence theorem, in double): the volume
    // of a closed mesh wound outwards.
    double Volume() const;
    // The box hierarchy of picking, built on first use.
    const QxBoxTree& BoxTree() const;

private:
    std::vector<float> m_Vertices;
    std::vector<Triangle> m_Triangles;
    QxBBox m_Box;
    mutable std::once_flag m_TreeOnce;
    mutable std::unique_ptr<QxBoxTree> m_pTree;
};
