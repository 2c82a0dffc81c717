#include "ScenePicture.h"

#include "JobGlance/JobDocument.h"

#include "qxraster/QxCamera.h"
#include "qxraster/QxRaster.h"

#include <cmath>
#include <optional>
#include <vector>

using platform::image::RgbImage;

namespace {

void PlaceAt(const float* m, double x, double y, double z, double* out) {
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

// A slab's walls: each contour edge stood up from the slab's bottom to its
// top, two triangles an edge.
std::vector<float> SlabWalls(const CJobDocument::Model& m, const CJobDocument::Slab& slab) {
    std::vector<float> out;
    out.reserve(slab.edges.size() / 4 * 18);
    for (std::size_t i = 0; i + 4 <= slab.edges.size(); i += 4) {
        const float* e = &slab.edges[i];
        double c[4][3];
        PlaceAt(m.placement, e[0], e[1], slab.bottom, c[0]);
        PlaceAt(m.placement, e[2], e[3], slab.bottom, c[1]);
        PlaceAt(m.placement, e[2], e[3], slab.top, c[2]);
        PlaceAt(m.placement, e[0], e[1], slab.top, c[3]);
        for (int k : {0, 1, 2, 0, 2, 3})
            out.insert(out.end(), {float(c[k][0]), float(c[k][1]), float(c[k][2])});
    }
    return out;
}

// A slab's top face: the area its contours enclose. Clipped inside the slab,
// the face is drawn at the clip height instead, so the cut shows closed; it
// counts as kept a little above the clip, so rounding does not open it.
void AddSlabCap(const CJobDocument::Model& m, const CJobDocument::Slab& slab,
                const std::optional<float>& clip, QxRaster& raster) {
    const float* pm = m.placement;
    double capZ = slab.top;
    // A placement that keeps layers level: the model height of the clip.
    if (clip && pm[2] == 0 && pm[6] == 0 && pm[10] > 0) {
        const double at = (double(*clip) - pm[14]) / pm[10];
        if (at > slab.bottom && at < slab.top)
            capZ = at;
    }
    double o[3], ex[3], ey[3];
    PlaceAt(pm, 0, 0, 0, o);
    PlaceAt(pm, 1, 0, 0, ex);
    PlaceAt(pm, 0, 1, 0, ey);
    const double u[3] = {ex[0] - o[0], ex[1] - o[1], ex[2] - o[2]};
    const double v[3] = {ey[0] - o[0], ey[1] - o[1], ey[2] - o[2]};
    double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length > 0)
        normal[0] /= length, normal[1] /= length, normal[2] /= length;
    std::vector<double> edges(slab.edges.size() / 4 * 6);
    for (std::size_t i = 0, j = 0; i + 4 <= slab.edges.size(); i += 4, j += 6) {
        const float* e = &slab.edges[i];
        PlaceAt(pm, e[0], e[1], capZ, &edges[j]);
        PlaceAt(pm, e[2], e[3], capZ, &edges[j + 3]);
    }
    raster.AddContourFill(std::move(edges), normal, m.color, 1e-4);
}

} // namespace

RgbImage DrawScene(const CJobDocument& document, int width, int height) {
    QxRaster raster(width, height);
    raster.SetCamera(QxCamera(QxCamera::kIso));
    for (const CJobDocument::Model& m : document.Models())
        if (m.HasGeometry())
            raster.AddFitBox(m.box);
    const std::optional<float>& clip = document.ClipHeight();
    if (clip) // keeps z <= clip
        raster.AddClipPlane(QxPlane(0, 0, -1, *clip));
    for (const CJobDocument::Model& m : document.Models()) {
        if (!CJobDocument::IsShown(m.node))
            continue;
        raster.AddTriangles(m.triangles, m.color);
        for (const CJobDocument::Slab& slab : m.slabs) {
            raster.AddOwnedTriangles(SlabWalls(m, slab), m.color);
            AddSlabCap(m, slab, clip, raster);
        }
    }
    return raster.Render();
}
