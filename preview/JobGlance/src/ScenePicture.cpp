#include "ScenePicture.h"

#include "JobGlance/JobDocument.h"

#include <algorithm>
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
        if (m.triangles.empty())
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

void DrawTriangle(const float* t, uint32_t color, const std::optional<float>& clip,
                  const Framing& f, RgbImage& image, std::vector<double>& depth) {
    const Vec a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
    const Vec normal = Unit(Cross(Sub(b, a), Sub(c, a)));
    // Lit from above, a little from the right and the front, so that the
    // top, the front and the side of a box differ.
    const double light = 0.3 + 0.7 * std::fabs(Dot(normal, kLight));
    const uint8_t rgb[3] = {uint8_t((color & 0xFF) * light), uint8_t(((color >> 8) & 0xFF) * light),
                            uint8_t(((color >> 16) & 0xFF) * light)};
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
            const double d = w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth;
            double& nearest = depth[std::size_t(py) * image.width + px];
            if (d >= nearest)
                continue;
            nearest = d;
            uint8_t* out = &image.rgb[(std::size_t(py) * image.width + px) * 3];
            std::copy(rgb, rgb + 3, out);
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
    for (const CJobDocument::Model& m : document.Models()) {
        if (!CJobDocument::IsShown(m.node))
            continue;
        for (std::size_t i = 0; i + 9 <= m.triangles.size(); i += 9)
            DrawTriangle(&m.triangles[i], m.color, document.ClipHeight(), f, image, depth);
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
