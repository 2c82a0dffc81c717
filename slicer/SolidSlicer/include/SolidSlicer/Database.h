#pragma once
// The triangle mesh of one model while the slicer prepares and slices it.
//
// Vertices exist in one of two forms at a time: float form (model coordinates,
// straight from the file or the scene) or grid form (three 16-bit grid numbers
// per vertex after quantisation; all slicing works on it). A grid vertex stands
// for x = ix * m_dGridStepX + m_dOriginX, y = iy * m_dGridStepY + m_dOriginY,
// z = iz * m_dGridStepZ. The grid steps travel with the database, so models
// prepared at once on different threads cannot disturb one another.
//
// Thread rule: one thread at a time.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HeldMesh;
class SliceSegments;
namespace gridsnap {
struct WordRanges;
}
class TriangleZIndex;

#pragma pack(push, 1)
struct Vertex {
    float x, y, z;
};

struct GridVertex {
    uint16_t ix, iy, iz;
};

// A triangle over three vertex indices. nx, ny, nz is the unit normal, outward
// by the right-hand rule over i0, i1, i2; (1e10, 1e10, 1e10) marks a degenerate
// triangle. After ComputeProjectedAreas ny holds the XY-projected area; while a
// TriangleZIndex exists, the bits of nx hold the triangle's active-list slot.
struct SOLIDSLICER_API Triangle {
    float nx, ny, nz;
    int32_t i0, i1, i2;

    // Replaces the stored normal by the geometric one unless every component
    // agrees with it; marks the triangle degenerate when it has no area.
    void FixNormal(const Vertex* vertices);
    // The normal FixNormal gives a triangle of these corners stored without
    // one (a unit normal never agrees with (0, 0, 0)): the geometric one, or
    // the degenerate mark.
    static Vertex FreshNormal(const Vertex& a, const Vertex& b, const Vertex& c);
    // True when the triangle carries the degenerate mark.
    bool HasInvalidNormal() const;
    // The slot word of the height index, as an integer.
    int32_t Slot() const;
    void SetSlot(int32_t slot);
    // Unit normal from the grid vertices, each grid difference scaled by its
    // axis step; (0, 0, 0) for a triangle without area.
    void GridNormal(const GridVertex* vertices, double stepX, double stepY, double stepZ,
                    Vertex& normal) const;
};
#pragma pack(pop)
static_assert(sizeof(Vertex) == 12);
static_assert(sizeof(GridVertex) == 6);
static_assert(sizeof(Triangle) == 24);

inline constexpr float kDegenerateNormal = 1e10f;

class SOLIDSLICER_API Database {
public:
    // Reader result codes.
    static constexpr int kRead = 1;
    static constexpr int kOutOfMemory = 2;
    static constexpr int kCannotOpen = 3;
    static constexpr int kSyntaxError = 4;

    explicit Database(int progressId = 0);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // STL files (text or binary, told by content). 1 read, 2 out of memory,
    // 3 cannot open, 4 syntax error; the reason of a failure is kept in
    // ReadError(). A cancel during reading throws the text "Cancel".
    int ReadModelFile(const char* path);
    int ReadStlFile(const char* path, int isText);
    // For bounds only: the model's points without its triangles when the
    // host holds the file's mesh (HeldMeshes.h), else ReadModelFile.
    int ReadModelPoints(const char* path);
    // The box {minX, maxX, minY, maxY, minZ, maxZ} of the file's points,
    // scaled by m_fScale and moved by `matrix` as GetTransformedBounds moves
    // them, straight from the mesh the host holds (HeldMeshes.h), without a
    // copy; false when the host holds none for the file (read it instead).
    bool HeldTransformedBounds(const char* path, const float* matrix, double box[6]) const;
    // As a scene node gives its mesh: the triangles over the shared corners
    // of the mesh the host holds (HeldMeshes.h), else ReadModelFile. Once
    // the vertices are snapped and welded (QuantizeVertices) the two are the
    // same database.
    int ReadModelMesh(const char* path);
    // While one lives on a thread, ReadModelMesh of a mesh the host holds
    // only notes the mesh: a database that is to be snapped onto a coarse
    // grid at once (the orientation search's) need not copy a million
    // triangles and work out their normals first. Anything else done to a
    // noted database (Transform, an append) makes the copy first.
    class SOLIDSLICER_API DeferHeldTakes {
    public:
        explicit DeferHeldTakes(bool defer);
        ~DeferHeldTakes();
        DeferHeldTakes(const DeferHeldTakes&) = delete;
        DeferHeldTakes& operator=(const DeferHeldTakes&) = delete;

    private:
        bool m_bPrevious;
    };
    bool HasDeferredTake() const { return m_pDeferred != nullptr; }
    // The copy of a noted mesh, as ReadModelMesh would have made it; kRead
    // at once when none is noted, kOutOfMemory when the copy cannot be made.
    int TakeDeferred();
    // The noted mesh (at scale 1 only: false otherwise, and for none)
    // straight in the form Transform(matrix), GetBounds, standing on z = 0
    // and QuantizeVertices(step, step, step, keepAboveStep) with the origin
    // at the least x and y would leave it, without the float copy: grid
    // points welded, collapsed triangles dropped, normals only for the
    // triangles kept. `box` receives the bounds before standing. False
    // (the mesh still noted) when memory is short.
    bool TakeDeferredOntoGrid(const float* matrix, float step, float keepAboveStep, double box[6]);
    // The noted mesh (at scale 1 only: false otherwise, and for none) in the
    // form a placement leaves a copy of it: FlipOrientation when `flip`,
    // Transform(matrix), TransformNormals(normalMatrix), then, with the
    // origin at (originX, originY), QuantizeVertices(stepX, stepY, stepZ,
    // keepAboveStep); without the float copy, and with normals only for
    // the triangles kept. False (the mesh still noted) when memory is short.
    // With `normalsOnNeed` the normals are not worked out yet: each triangle
    // keeps the number of its facet in the held mesh meanwhile (the mesh
    // stays held with it), and WriteNormals writes them on first need.
    bool TakeDeferredPlaced(const float* matrix, bool flip, const float* normalMatrix, float stepX,
                            float stepY, float stepZ, float keepAboveStep, double originX,
                            double originY, bool normalsOnNeed = false);
    // Writes the normals a placement left to first need, the very ones it
    // would have written (nothing once written, or when none are left).
    // Every reader or writer of nx, ny, nz calls it first; only the corner
    // indices are sound until then. Const as the normals were fixed at the
    // placement: this only puts them in their words.
    void WriteNormals() const;
    bool NormalsPending() const { return m_pPendingNormals != nullptr; }
    // 1 written, 3 cannot create (or the write failed). Float form only.
    int WriteStlText(const char* path) const;
    int WriteStlBinary(const char* path) const;
    const std::string& ReadError() const { return m_sReadError; }
    // What a successful read let pass (a binary header that counts fewer facets
    // than the file holds); empty when nothing did. Also logged.
    const std::string& ReadWarning() const { return m_sReadWarning; }

    // Duplicates the float vertices, triangles, path and check-pass flag of a
    // float-form source.
    void Copy(const Database& source);
    void Scale(float sx, float sy, float sz);
    // Takes `triangles` (count entries) and hands back the previous array.
    std::unique_ptr<Triangle[]> SetTriangles(std::unique_ptr<Triangle[]> triangles, int32_t count);

    // Transforms and bounds. Matrices are 16 floats, row-major, acting on
    // column vectors; the translation is in m[3], m[7], m[11].
    void Transform(const float* matrix);
    void TransformNormals(const float* matrix);
    void GetBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                   double& maxZ) const;
    void GetTransformedBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                              double& maxZ, const float* matrix, Vertex* highest = nullptr) const;
    void FlipOrientation();

    // Grid form and welding.
    void QuantizeVertices(float stepX, float stepY, float stepZ, float keepAboveStep);
    int WeldGridVertices();
    void RemoveFlatTriangles();
    void RemoveSmallTriangles();
    double SquaredTriangleArea(const Triangle& triangle) const;

    // Mesh check on the welded vertex indices: 1 passed, 6 no triangles, 7 a
    // counter is not 0. The third counter is always 0.
    int CheckConnectivity(int32_t& badEdges, int32_t& orientation, int32_t& reserved) const;
    // True when the triangles at the model's highest point face downward.
    bool IsTopFacingDown() const;

    // Areas and volumes (grid form; mm and mm^3). After ComputeProjectedAreas
    // ny of every triangle holds its XY-projected area.
    void ComputeProjectedAreas();
    // Facing-signed prisms down to `base`: the enclosed volume of a closed,
    // outward mesh lying wholly above the base.
    double GetVolume(float base) const;
    // Enclosed volume between two heights, over the height lists of `index`.
    // Needs ComputeProjectedAreas. useSse is accepted for callers; every
    // processor takes the same path.
    double GetVolumeBetween(const TriangleZIndex& index, double from, double to, bool useSse) const;
    // Surface area weighted by a coat thickness that goes from `side` on walls
    // to `top` or `bottom` on flat faces by the squared cosine of the slope.
    double GetCoatVolume(double from, double to, double side, double top, double bottom,
                         bool upwardOnly) const;

    // Cuts the listed triangles (entries of -1 are skipped) at `height` into
    // `out`, one directed segment per cut triangle with the material on its left.
    int CutLayer(float height, int32_t count, const int32_t* indices, SliceSegments* out) const;

    // Model point of a grid vertex, and the grid number of a model coordinate.
    double GridToX(uint16_t ix) const { return ix * m_dGridStepX + m_dOriginX; }
    double GridToY(uint16_t iy) const { return iy * m_dGridStepY + m_dOriginY; }
    double GridToZ(uint16_t iz) const { return iz * m_dGridStepZ; }

    float m_fScale = 1.0f; // applied to vertex coordinates read from STL files
    std::string m_pszPath; // path of the last file read
    int32_t m_bLoaded = 0; // 1 after a successful STL read
    std::unique_ptr<Vertex[]> m_pVertices;
    std::unique_ptr<GridVertex[]> m_pGridVertices;
    int32_t m_nVertices = 0;
    int32_t m_nVertexCapacity = 0;
    std::unique_ptr<Triangle[]> m_pTriangles;
    int32_t m_nTriangles = 0;
    int32_t m_nTriangleCapacity = 0;
    int32_t m_nProgressId = 0; // model identifier of the progress reports
    uint8_t m_bCheckPass = 0;  // set while the slice set-up runs its check pass
    uint8_t m_bUseSse = 0;     // the processor offers four-lane arithmetic
    double m_dOriginX = 0;     // model x of grid column 0
    double m_dOriginY = 0;     // model y of grid row 0
    double m_dGridStepX = 0;   // steps of the grid form, set by QuantizeVertices
    double m_dGridStepY = 0;
    double m_dGridStepZ = 0;

private:
    void ReleaseArrays();
    bool IsGridForm() const { return !m_pVertices && m_pGridVertices; }
    // Inline: the volume sums read three vertices a triangle.
    Vertex VertexAt(int32_t index) const {
        if (m_pVertices)
            return m_pVertices[index];
        const GridVertex& g = m_pGridVertices[index];
        return {float(GridToX(g.ix)), float(GridToY(g.iy)), float(GridToZ(g.iz))};
    }
    // Keeps the triangles whose flag is set, in their order.
    void KeepTriangles(const std::vector<uint8_t>& keep, int32_t kept);
    int ParseStl(const unsigned char* data, std::size_t size, bool isText);
    int ParseTextStl(const unsigned char* data, std::size_t size);
    int ParseBinaryStl(const unsigned char* data, std::size_t size);
    // The facets of a binary STL file that the host already holds (see
    // HeldMeshes.h); 0 when it holds none, or none this reader would give
    // alike, so that the file is read.
    enum class HeldForm { kFacets, kPoints, kShared };
    int TakeHeldMesh(const char* path, HeldForm form);
    int TakeMesh(const HeldMesh& mesh, HeldForm form);
    // TakeDeferredPlaced with every z lowered by `lower` after the move, and
    // the normals left as the corners give them when `normalMatrix` is null.
    bool PlaceDeferred(const float* matrix, double lower, bool flip, const float* normalMatrix,
                       float stepX, float stepY, float stepZ, float keepAboveStep, double originX,
                       double originY, bool normalsOnNeed = false);
    // Welds m_pGridVertices: map[old number] = welded number; false (nothing
    // changed) when memory is short. `ranges`: the grid words' ranges where
    // the caller found them while snapping.
    bool WeldMap(std::unique_ptr<int32_t[]>& map, const gridsnap::WordRanges* ranges = nullptr);
    bool GrowTriangles(int32_t need);
    bool GrowVertices(int32_t need);
    int Fail(int code, std::string reason);

    std::string m_sReadError;
    std::string m_sReadWarning;
    // A held mesh noted under DeferHeldTakes, and the scale it was noted at.
    std::unique_ptr<HeldMesh> m_pDeferred;
    float m_fDeferredScale = 1.0f;
    // The held mesh and normal matrix of normals left to first need.
    struct PendingNormals;
    mutable std::unique_ptr<PendingNormals> m_pPendingNormals;
};
