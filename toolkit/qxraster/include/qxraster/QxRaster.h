#pragma once
// The toolkit's software renderer: triangles and filled contours of the tray
// frame (mm) drawn with a depth buffer into an RGB picture, each face in its
// colour lit by 0.3 + 0.7 |n . L| (L = unit(0.3, -0.5, 1)), on a plain
// background. What a clip plane cuts away (its side a x + b y + c z + d < 0)
// is not drawn.
//
// Framing: the picture shows the projected corners of every box given to
// AddFitBox (a scene's models, hidden and clipped ones too, so pictures of
// one tray line up), spanning 90 % of the tighter direction, centred.
//
// Rows are drawn in bands on a pool of threads; every band draws every
// primitive in the order added, so the picture is the same for any number of
// threads.
// Thread rule: one thread at a time per renderer.
#include "qxraster/QxCamera.h"
#include "qxraster/QxRasterExport.h"

#include "qxscene/QxPlane.h"

#include "platform/Image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QxBandPool;
class QxNode;
class QxPolygonList;
class QxScene;

class QXRASTER_API QxRaster {
public:
    // Colours are 0x00BBGGRR.
    static constexpr uint32_t kDefaultColor = 0x00C8B4B4;
    static constexpr uint32_t kWhite = 0x00FFFFFF;
    // Selected nodes are drawn half in this colour.
    static constexpr uint32_t kSelectionTint = 0x0000A5FF;

    QxRaster(int width, int height);
    ~QxRaster();
    QxRaster(const QxRaster&) = delete;
    QxRaster& operator=(const QxRaster&) = delete;

    void SetCamera(const QxCamera& camera) { m_Camera = camera; }
    const QxCamera& GetCamera() const { return m_Camera; }
    void SetBackground(uint32_t color) { m_nBackground = m_nBackgroundBottom = color; }
    // A background running from `top` in the first row to `bottom` in the
    // last, row by row.
    void SetBackground(uint32_t top, uint32_t bottom) {
        m_nBackground = top;
        m_nBackgroundBottom = bottom;
    }
    // The colour of `row` of `height` rows of such a background: each
    // channel the rounded mean of the two weighted by the row's distance
    // from the other end. Integer arithmetic, so every renderer of the
    // views fills the same pixels.
    static uint32_t BackgroundRow(uint32_t top, uint32_t bottom, int row, int height);
    // A view places the picture itself (zoomed, panned): screen x pixels =
    // offsetX + scale * camera x, y = offsetY - scale * camera y, and a
    // perspective camera keeps the eye it was aimed with. Scale 0 goes back
    // to framing the fit boxes.
    void SetPlacement(double scale, double offsetX, double offsetY) {
        m_Placement = {scale, offsetX, offsetY};
    }
    // 0 (the default): one thread a logical processor.
    void SetThreadCount(int threads) { m_nThreads = threads; }
    // Planes keep a x + b y + c z + d >= 0 of the tray frame.
    void SetClipPlanes(std::vector<QxPlane> planes);
    void AddClipPlane(const QxPlane& plane);

    // A box (min x, max x, min y, max y, min z, max z) the framing shows.
    void AddFitBox(const float box[6]);
    // Triangles as nine floats each (three corners, tray mm). The floats are
    // read when the picture is drawn, so they must live until Render returns.
    void AddTriangles(std::span<const float> corners, uint32_t color, bool selected = false);
    // A vector about to go away cannot be borrowed: AddOwnedTriangles keeps it.
    void AddTriangles(std::vector<float>&& corners, uint32_t color, bool selected = false) = delete;
    // The same, the renderer keeping the floats.
    void AddOwnedTriangles(std::vector<float> corners, uint32_t color, bool selected = false);
    // Triangles as three vertex indices each into `vertices` (three floats a
    // vertex, tray mm): a mesh drawn without a copy of its corners. Both are
    // read when the picture is drawn, so they must live until Render returns.
    // A triangle with an index outside the vertices draws nothing.
    void AddIndexedTriangles(std::span<const float> vertices, std::span<const int32_t> indices,
                             uint32_t color, bool selected = false);
    // The same, the renderer keeping the vertices, and `keep` (what holds the
    // indices) until it is cleared.
    void AddOwnedIndexedTriangles(std::vector<float> vertices, std::span<const int32_t> indices,
                                  std::shared_ptr<const void> keep, uint32_t color,
                                  bool selected = false);
    // A line through points (three floats each, tray mm), one pixel wide in
    // its colour, unlit: each pixel column (or row, where the line is
    // steeper) whose centre the line spans gets the pixel the line crosses
    // there. A line wins over a face at the same depth (a frame drawn on a
    // box shows).
    void AddPolyLine(std::vector<float> points, uint32_t color, bool selected = false);
    // The area enclosed by closed contours (even-odd, so holes stay open) in
    // one plane, given as edges of six floats (x0 y0 z0 x1 y1 z1, tray mm),
    // its faces turned to `normal` (a unit vector). Within `clipToleranceMm`
    // of a clip plane it counts as kept, so a face put on the plane shows.
    void AddContourFill(std::vector<double> edges, const double normal[3], uint32_t color,
                        double clipToleranceMm = 0);

    // The scene's shown meshes and poly-lines in their nodes' colours (the
    // default when a node has none), selected ones tinted; its clip planes;
    // its models' and polygon lists' boxes for the framing.
    void AddScene(const QxScene& scene);
    // The same for `top`'s subtree only (a model, a group, the root); its
    // selected nodes tinted when `tintSelection`.
    void AddNode(const QxScene& scene, const QxNode& top, bool tintSelection);

    // How the renderer colours a node: a colour tinted when selected, a
    // node's colour (the default when it has none), whether it or a parent is
    // selected. Other drawers of scenes use these so that pictures agree.
    static uint32_t TintColor(uint32_t color, bool selected);
    // The same with another selection colour (a view's own): half the
    // colour, half `tint`.
    static uint32_t TintColor(uint32_t color, bool selected, uint32_t tint) {
        if (!selected)
            return color;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((((color >> shift) & 0xFF) + ((tint >> shift) & 0xFF)) / 2) << shift;
        return out;
    }
    static uint32_t NodeColor(const QxNode& node);
    // A mesh's triangles as the indices AddIndexedTriangles takes.
    static std::span<const int32_t> Indices(const QxPolygonList& mesh);
    static bool IsNodeSelected(const QxScene& scene, const QxNode* node);
    // The unit direction (tray frame) towards the light faces are shaded by.
    static const double* LightDirection();

    // Draws everything added. The renderer keeps what was added, so the same
    // primitives may be drawn again with another camera.
    platform::image::RgbImage Render();
    // Forgets primitives, fit boxes and clip planes.
    void Clear();

    // Writes the picture as the path's extension names: ".bmp" a 24-bit
    // Windows bitmap, ".jpg" or ".jpeg" a JPEG. The file appears whole or not
    // at all. False with the reason, also for another extension.
    static bool WritePicture(const std::string& path, const platform::image::RgbImage& image,
                             std::string& error);
    static constexpr int kJpegQuality = 90;

private:
    struct Item;
    struct Framing;
    struct Scratch;

    Framing Frame(const QxCamera& camera) const;
    void AimAtFitBoxes(QxCamera& camera) const;

    int m_nWidth, m_nHeight;
    QxCamera m_Camera;
    uint32_t m_nBackground = kWhite, m_nBackgroundBottom = kWhite;
    struct {
        double scale = 0, offsetX = 0, offsetY = 0;
    } m_Placement;
    int m_nThreads = 0;
    std::vector<QxPlane> m_ClipPlanes;
    std::vector<float> m_FitBoxes; // six floats a box
    std::vector<std::unique_ptr<Item>> m_Items;
    std::unique_ptr<QxBandPool> m_pPool;
    std::unique_ptr<Scratch> m_pScratch;
};
