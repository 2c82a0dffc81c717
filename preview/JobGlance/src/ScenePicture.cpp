#include "ScenePicture.h"

#include "JobGlance/JobDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using platform::image::RgbImage;

namespace {

struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator-(Vec a, Vec b) {
    return Sub(a, b);
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Unit(Vec a) {
    const double n = std::sqrt(Dot(a, a));
    return n > 0 ? Vec{a.x / n, a.y / n, a.z / n} : a;
}

// The eye looks from above the tray's front-right corner (+x, -y, +z)
// towards the tray: screen right, screen up and the viewing direction.
const Vec kForward = Unit({-1, 1, -1});
const Vec kRight = Unit({1, 1, 0});
const Vec kUp = Unit(Cross(kRight, kForward));
const Vec kLight = Unit({0.3, -0.5, 1});

struct Projected {
    double sx, sy, depth;
};

Projected Project(Vec p) {
    return {Dot(p, kRight), Dot(p, kUp), Dot(p, kForward)};
}

Vec Corner(const float* t, int k) {
    return {t[3 * k], t[3 * k + 1], t[3 * k + 2]};
}

// Screen placement: tray mm to pixels, so that every model fits with a margin.
struct Framing {
    double scale = 1, offsetX = 0, offsetY = 0;
};

Framing Frame(const CJobDocument& document, int width, int height) {
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const CJobDocument::Model& m : document.Models()) {
        if (!m.HasGeometry())
            continue;
        for (int i = 0; i < 8; ++i) {
            const Projected p =
                Project({m.box[(i & 1) ? 1 : 0], m.box[(i & 2) ? 3 : 2], m.box[(i & 4) ? 5 : 4]});
            lo[0] = std::min(lo[0], p.sx), hi[0] = std::max(hi[0], p.sx);
            lo[1] = std::min(lo[1], p.sy), hi[1] = std::max(hi[1], p.sy);
        }
    }
    Framing f;
    if (lo[0] > hi[0])
        return f;
    const double margin = 0.9;
    const double w = std::max(hi[0] - lo[0], 1e-6), h = std::max(hi[1] - lo[1], 1e-6);
    f.scale = margin * std::min(width / w, height / h);
    f.offsetX = width / 2.0 - f.scale * (lo[0] + hi[0]) / 2;
    f.offsetY = height / 2.0 + f.scale * (lo[1] + hi[1]) / 2;
    return f;
}

// The colour of a face turned to `normal` (a unit vector).
std::array<uint8_t, 3> Shade(uint32_t color, Vec normal) {
    // Lit from above, a little from the right and the front, so that the
    // top, the front and the side of a box differ.
    const double light = 0.3 + 0.7 * std::fabs(Dot(normal, kLight));
    return {uint8_t((color & 0xFF) * light), uint8_t(((color >> 8) & 0xFF) * light),
            uint8_t(((color >> 16) & 0xFF) * light)};
}

// Keeps the nearer of a drawn pixel and what the pixel shows.
void Plot(int px, int py, double d, const std::array<uint8_t, 3>& rgb, RgbImage& image,
          std::vector<double>& depth) {
    double& nearest = depth[std::size_t(py) * image.width + px];
    if (d >= nearest)
        return;
    nearest = d;
    uint8_t* out = &image.rgb[(std::size_t(py) * image.width + px) * 3];
    std::copy(rgb.begin(), rgb.end(), out);
}

void DrawTriangle(const float* t, uint32_t color, const std::optional<float>& clip,
                  const Framing& f, RgbImage& image, std::vector<double>& depth) {
    const Vec a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
    const std::array<uint8_t, 3> rgb = Shade(color, Unit(Cross(Sub(b, a), Sub(c, a))));
    Projected p[3] = {Project(a), Project(b), Project(c)};
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = f.offsetX + f.scale * p[k].sx;
        y[k] = f.offsetY - f.scale * p[k].sy;
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    // A model file may hold any float: nothing that is not finite is drawn,
    // and the pixel range is bounded before it becomes an integer.
    if (!std::isfinite(area) || std::fabs(area) < 1e-12)
        return;
    const double lowX = std::min({x[0], x[1], x[2]}), highX = std::max({x[0], x[1], x[2]});
    const double lowY = std::min({y[0], y[1], y[2]}), highY = std::max({y[0], y[1], y[2]});
    if (highX < 0 || highY < 0 || lowX > image.width || lowY > image.height)
        return;
    const int x0 = int(std::floor(std::max(lowX, 0.0)));
    const int x1 = int(std::min(std::ceil(highX), double(image.width - 1)));
    const int y0 = int(std::floor(std::max(lowY, 0.0)));
    const int y1 = int(std::min(std::ceil(highY), double(image.height - 1)));
    const double z[3] = {a.z, b.z, c.z};
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
            const double cx = px + 0.5, cy = py + 0.5;
            // Barycentric weights of the pixel centre.
            const double w0 = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
            const double w1 = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
            const double w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0)
                continue;
            if (clip && w0 * z[0] + w1 * z[1] + w2 * z[2] > *clip)
                continue;
            Plot(px, py, w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth, rgb, image, depth);
        }
}

Vec PlaceAt(const float* m, double x, double y, double z) {
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

// A slab's walls: each contour edge stood up from the slab's bottom to its top.
void DrawWalls(const CJobDocument::Model& m, const CJobDocument::Slab& slab,
               const std::optional<float>& clip, const Framing& f, RgbImage& image,
               std::vector<double>& depth) {
    for (std::size_t i = 0; i + 4 <= slab.edges.size(); i += 4) {
        const float* e = &slab.edges[i];
        const Vec c[4] = {PlaceAt(m.placement, e[0], e[1], slab.bottom),
                          PlaceAt(m.placement, e[2], e[3], slab.bottom),
                          PlaceAt(m.placement, e[2], e[3], slab.top),
                          PlaceAt(m.placement, e[0], e[1], slab.top)};
        static constexpr int kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& corners : kCorners) {
            float t[9];
            for (int k = 0; k < 3; ++k) {
                const Vec& v = c[corners[k]];
                t[3 * k] = float(v.x), t[3 * k + 1] = float(v.y), t[3 * k + 2] = float(v.z);
            }
            DrawTriangle(t, m.color, clip, f, image, depth);
        }
    }
}

// Where a row of pixel centres crosses an edge of a cap.
struct Crossing {
    int row;
    double x, depth, z;
};

// A slab's top face: the area its contours enclose (even-odd, so holes stay
// open), filled row by row on the screen. Clipped inside the slab, the face
// is drawn at the clip height instead, so the cut shows closed.
void DrawCap(const CJobDocument::Model& m, const CJobDocument::Slab& slab,
             const std::optional<float>& clip, const Framing& f, RgbImage& image,
             std::vector<double>& depth, std::vector<Crossing>& crossings) {
    const float* pm = m.placement;
    double capZ = slab.top;
    // A placement that keeps layers level: the model height of the clip.
    if (clip && pm[2] == 0 && pm[6] == 0 && pm[10] > 0) {
        const double at = (double(*clip) - pm[14]) / pm[10];
        if (at > slab.bottom && at < slab.top)
            capZ = at;
    }
    const Vec normal = Unit(Cross(PlaceAt(pm, 1, 0, 0) - PlaceAt(pm, 0, 0, 0),
                                  PlaceAt(pm, 0, 1, 0) - PlaceAt(pm, 0, 0, 0)));
    const std::array<uint8_t, 3> rgb = Shade(m.color, normal);
    crossings.clear();
    for (std::size_t i = 0; i + 4 <= slab.edges.size(); i += 4) {
        const float* e = &slab.edges[i];
        const Vec a = PlaceAt(pm, e[0], e[1], capZ), b = PlaceAt(pm, e[2], e[3], capZ);
        const Projected pa = Project(a), pb = Project(b);
        const double ax = f.offsetX + f.scale * pa.sx, ay = f.offsetY - f.scale * pa.sy;
        const double bx = f.offsetX + f.scale * pb.sx, by = f.offsetY - f.scale * pb.sy;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) ||
            ay == by)
            continue;
        const double lowY = std::min(ay, by), highY = std::max(ay, by);
        if (highY < 0 || lowY > image.height)
            continue;
        // Rows whose centre lies in [lowY, highY): each crossing counted once
        // where two edges meet.
        const int r0 = std::max(0, int(std::ceil(lowY - 0.5)));
        const int r1 = std::min(image.height - 1, int(std::ceil(highY - 0.5)) - 1);
        for (int r = r0; r <= r1; ++r) {
            const double s = (r + 0.5 - ay) / (by - ay);
            crossings.push_back({r, ax + s * (bx - ax), pa.depth + s * (pb.depth - pa.depth),
                                 a.z + s * (b.z - a.z)});
        }
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) {
        return p.row != q.row ? p.row < q.row : p.x < q.x;
    });
    for (std::size_t i = 0; i + 1 < crossings.size();) {
        const Crossing& a = crossings[i];
        const Crossing& b = crossings[i + 1];
        if (a.row != b.row) { // an odd count on a row: a contour left open
            ++i;
            continue;
        }
        i += 2;
        const double span = b.x - a.x;
        const int x0 = std::max(0, int(std::ceil(a.x - 0.5)));
        const int x1 = std::min(image.width - 1, int(std::ceil(b.x - 0.5)) - 1);
        for (int px = x0; px <= x1; ++px) {
            const double s = span > 0 ? (px + 0.5 - a.x) / span : 0;
            if (clip && a.z + s * (b.z - a.z) > double(*clip) + 1e-4)
                continue;
            Plot(px, a.row, a.depth + s * (b.depth - a.depth), rgb, image, depth);
        }
    }
}

} // namespace

RgbImage DrawScene(const CJobDocument& document, int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(std::size_t(width) * height * 3, 255);
    std::vector<double> depth(std::size_t(width) * height, std::numeric_limits<double>::max());
    const Framing f = Frame(document, width, height);
    std::vector<Crossing> crossings;
    for (const CJobDocument::Model& m : document.Models()) {
        if (!CJobDocument::IsShown(m.node))
            continue;
        for (std::size_t i = 0; i + 9 <= m.triangles.size(); i += 9)
            DrawTriangle(&m.triangles[i], m.color, document.ClipHeight(), f, image, depth);
        for (const CJobDocument::Slab& slab : m.slabs) {
            DrawWalls(m, slab, document.ClipHeight(), f, image, depth);
            DrawCap(m, slab, document.ClipHeight(), f, image, depth, crossings);
        }
    }
    return image;
}

bool WriteBmpFile(const std::string& path, const RgbImage& image, std::string& error) {
    const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(image.height);
    std::vector<uint8_t> bytes(54 + pixelBytes, 0);
    auto put16 = [&](std::size_t at, uint32_t v) {
        bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(image.width));
    put32(22, uint32_t(image.height)); // bottom-up
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    put32(38, 2835), put32(42, 2835); // 72 dpi
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = &image.rgb[std::size_t(image.height - 1 - y) * image.width * 3];
        uint8_t* dst = &bytes[54 + std::size_t(y) * rowBytes];
        for (int x = 0; x < image.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path;
        return false;
    }
    fchmod(fd, 0644); // a picture others may read, as any file written plainly
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const bool written = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}
