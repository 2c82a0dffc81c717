/*
 * Turns the images of a bitmap series into the bit planes of single printer layers. Prepare
 * derives the layer size and the slice count and, with generated support, folds the images into a
 * height map for the solid slicer; it has to succeed before Compose is called. Compose picks the
 * image layer of a slice, draws it, adds the slicer's support and outlines and resolves the
 * overlaps. Two pieces of state live from one slice to the next: the slicer's look-ahead queue,
 * fed by composing later slices in a priming mode, and the growing and shrinking pixel sets that
 * interpolate grey images.
 */
#include "series/BitmapCompose.h"

#include "SolidSlicer/SolidSlicer.h"
#include "SolidSlicer/ZBufBmp.h"
#include "platform/Random15.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Plane of material J: the first model material, the support series last,
// further model materials on planes 3 and 4.
int PlaneOf(int material, int count) {
    // Tested before the support case, so the material of a one-material job goes to plane 0 and
    // not to plane 2.
    if (material == 0)
        return 0;
    if (material == count - 1)
        return 2;
    // With four materials, 1 and 2 land on planes 3 and 4; from five on, the result can pass 4,
    // and DrawImages skips such a material.
    return material + 2;
}

// The part of an image that is printed, in image pixels: corner and size.
struct Crop {
    int x0, y0, w, h;
};

// An end of 0 or less stands for the image's full size, and ends are exclusive. An end at or
// before the start falls back to the image's edge: on an image 100 wide, start 10 with end 60
// gives a width of 50, while start 10 with end 5 gives -5 and so 90.
Crop CropOf(const CBitmapJob& job, int imageWidth, int imageHeight) {
    const int xEnd = job.m_nXend > 0 ? job.m_nXend : imageWidth;
    const int yEnd = job.m_nYend > 0 ? job.m_nYend : imageHeight;
    Crop c;
    c.x0 = std::clamp(job.m_nXstart, 0, imageWidth);
    c.y0 = std::clamp(job.m_nYstart, 0, imageHeight);
    c.w = std::min(xEnd, imageWidth) - c.x0;
    c.h = std::min(yEnd, imageHeight) - c.y0;
    if (c.w <= 0)
        c.w = imageWidth - c.x0;
    if (c.h <= 0)
        c.h = imageHeight - c.y0;
    return c;
}

// The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. The bit is only
// ever added, so several images can draw on one plane.
inline void SetBit(uint8_t* plane, int rowBytes, int x, int row) {
    plane[std::size_t(row) * std::size_t(rowBytes) + std::size_t(x >> 3)] |=
        uint8_t(0x80 >> (x & 7));
}

inline bool PlaneBit(const uint8_t* plane, int rowBytes, int x, int row) {
    return (plane[std::size_t(row) * std::size_t(rowBytes) + std::size_t(x >> 3)] >>
            (7 - (x & 7))) &
           1;
}

// For every layer pixel the image pixel it shows (the nearest of the crop),
// upside down as the printer takes the tray: fn(layer x, plane row, image
// x, image y).
template <class Fn> void ForScaled(const Crop& crop, const BitmapLayerGeometry& g, Fn&& fn) {
    // The columns are the same for each row, so they are worked out once. The product is taken in
    // 64 bits because layer width times crop width can exceed an int. A crop of 100 on a layer of
    // 300 maps x = 299 to 299 * 100 / 300 = 99, the last crop column.
    std::vector<int> column(std::size_t(g.width));
    for (int x = 0; x < g.width; ++x)
        column[std::size_t(x)] = crop.x0 + std::min(crop.w - 1, int(int64_t(x) * crop.w / g.width));
    for (int y = 0; y < g.height; ++y) {
        const int iy = crop.y0 + std::min(crop.h - 1, int(int64_t(y) * crop.h / g.height));
        const int row = g.height - 1 - y;
        for (int x = 0; x < g.width; ++x)
            fn(x, row, column[std::size_t(x)], iy);
    }
}

void DrawScaled(const SeriesImage& image, const Crop& crop, const BitmapLayerGeometry& g,
                uint8_t* plane, int rowBytes) {
    ForScaled(crop, g, [&](int x, int row, int ix, int iy) {
        if (image.Pixel(ix, iy))
            SetBit(plane, rowBytes, x, row);
    });
}

// The printer rectangle of image pixel (x, y) of a grey image: at least one
// pixel; a wider one would paint over its right-hand neighbour.
struct PixelSpan {
    int c0, c1, r0, r1;
};

// Truncating both ends lets one pixel's span end where the next begins: at a scale of 1.5, pixel 0
// covers column 0 and pixel 1 covers columns 1 and 2. Below a scale of 1, neighbours share a
// column. The cut at the layer's edge can leave a last pixel empty: 8 pixels at 0.3 make a layer 2
// wide, and pixel 7 starts at column 2. Rows count from the image's top; the callers turn them
// over.
PixelSpan SpanOf(int x, int y, const Crop& crop, double xs, double ys,
                 const BitmapLayerGeometry& g) {
    PixelSpan s;
    s.c0 = int((x - crop.x0) * xs);
    s.c1 = std::min(g.width, std::max(s.c0 + 1, int((x - crop.x0 + 1) * xs)));
    s.r0 = int((y - crop.y0) * ys);
    s.r1 = std::min(g.height, std::max(s.r0 + 1, int((y - crop.y0 + 1) * ys)));
    return s;
}

// Counts the pixels set in a but not in notB; a null notB counts all of a.
std::size_t CountBits(const uint8_t* a, const uint8_t* notB, std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        n += std::size_t(std::popcount(unsigned(a[i] & (notB ? ~notB[i] : 0xFF) & 0xFF)));
    return n;
}

// Depends on nothing but the slice and the salt, so a slice gets the same draws whichever slices
// were composed before it. The salt keeps growing, shrinking and grey drawing from sharing one
// sequence.
uint32_t SliceSeed(int slice, uint32_t salt) {
    return uint32_t(slice) * 2654435761u + 1u + salt;
}

} // namespace

// Also writes to the job: the grey flag, and for a grey model the build mode and material count,
// which PlaneOf and BitmapExtraPlanes depend on. It therefore has to run before any slice is
// drawn.
bool BitmapGeometry(CBitmapJob& job, const MainFrame_Var& record, BitmapLayerGeometry& geometry) {
    const int first = job.FirstMaterial();
    SeriesImage image;
    if (first < 0 || !job.LoadLayerImage(first, 0, image))
        return false;
    const Crop crop = CropOf(job, image.width, image.height);
    // Rounded to the nearest pixel: a crop of 100 pixels at 300 dpi printed at 600 dpi is 200
    // wide.
    geometry.width = int(std::trunc(record.BuildResX * crop.w / job.m_fResX + 0.5));
    geometry.height = int(std::trunc(record.BuildResY * crop.h / job.m_fResY + 0.5));
    const double top = double(job.m_nBitmapCount) * job.m_fLayerThickness;
    const double z = record.ResolutionZ;
    // One more than the slices that get composed, since ComposeSlice stops at slices - 1. Ten
    // images of thickness 0.5 on layers of 0.25 reach 5, which gives 21 here and the slices 0 to
    // 19.
    geometry.slices = z <= 0 ? 0 : 0.5 * z > top ? 1 : int(std::trunc(top / z + 1.0));
    job.m_bGrey = image.bitsPerPixel > 1;
    // A grey model is printed in the multi-material mode: its table sends
    // pixels to a second model material (plane 3) besides the support. It
    // has at least its support series; further series keep their places.
    if (job.m_bGrey) {
        job.m_nBuildMode = 3;
        job.m_nMaterialCount = std::max(job.m_nMaterialCount, 2);
    }
    return geometry.width > 0 && geometry.height > 0 && geometry.slices > 0;
}

// The number of planes in use from plane 3 on, at most two. A grey job with two materials has no
// further series, yet still counts one because its table sends pixels to plane 3.
int BitmapExtraPlanes(const CBitmapJob& job) {
    const int series = std::clamp(job.m_nMaterialCount - 2, 0, 2);
    return job.m_bGrey && job.m_nBuildMode >= 2 ? std::max(series, 1) : series;
}

// Grows, or with erode shrinks, by one pixel up, down, left and right, not diagonally. A lone 0x10
// becomes 0x38 in its own row and adds 0x10 to the rows above and below. The result is ORed into
// out, so the caller clears it first, and out must not be in, whose neighbouring rows are still
// being read.
void DilatePlane(const uint8_t* in, int width, int height, uint8_t* out, bool erode) {
    const int R = width / 8;
    if (R <= 0 || height <= 0)
        return;
    // The erosion is the complement of the dilation of the complement.
    auto src = [&](int row, int b) -> unsigned {
        // Outside the plane the answer is 0 in both modes. For the erosion, which works on the
        // complement, that means the surroundings count as filled, and a shape touching the
        // plane's border is not eaten away from there.
        if (row < 0 || row >= height || b < 0 || b >= R)
            return 0;
        const uint8_t v = in[std::size_t(row) * std::size_t(R) + std::size_t(b)];
        return erode ? uint8_t(~v) : v;
    };
    for (int row = 0; row < height; ++row)
        for (int b = 0; b < R; ++b) {
            const unsigned s = src(row, b);
            unsigned grown = s | src(row - 1, b) | src(row + 1, b);
            grown |= ((s << 1) | (src(row, b + 1) >> 7)) & 0xFF; // from the right neighbour
            grown |= (s >> 1) | ((src(row, b - 1) & 1) << 7);    // from the left neighbour
            uint8_t& o = out[std::size_t(row) * std::size_t(R) + std::size_t(b)];
            o = erode ? uint8_t(o | (~grown & 0xFF)) : uint8_t(o | grown);
        }
}

CBitmapComposer::CBitmapComposer(CBitmapJob& job, const MainFrame_Var& record,
                                 const SliceComposeSettings& compose)
    : m_Job(job), m_Record(record), m_ComposeSettings(compose) {}

CBitmapComposer::~CBitmapComposer() = default;

bool CBitmapComposer::Fail(const std::string& text) {
    m_sError = text;
    return false;
}

// Starts from scratch on each call: BitmapGeometry sets the slice count anew before cover and
// pedestal are added to it, and the slicer, its queue and the interpolation state are dropped.
// Cover and pedestal must be known before BuildHeightMap, which uses both. Without generated
// support no slicer is made, and ComposeSlice draws the images alone.
bool CBitmapComposer::Prepare() {
    m_sError.clear();
    if (!BitmapGeometry(m_Job, m_Record, m_Geometry))
        return Fail(m_Job.Error().empty() ? "Zero tray XY size" : m_Job.Error());
    m_nCover = 0;
    m_nPedestal = 0;
    m_HeightMap.clear();
    m_pSlicer.reset();
    m_nSmoothSlice = -1;
    m_bQueueRestart = true;
    if (!m_Job.m_bGenerateSupport)
        return true;
    m_nCover = std::max<int>(0, m_Record.thick_cover[0]);
    // The support stands on a pedestal of whole printer layers; the images
    // start on its top.
    const int pedestal = m_Record.doPedestal;
    const float thick = m_Record.PedestThick;
    const float z = m_Record.ResolutionZ;
    // A pedestal of 0.5 on layers of 0.25 is 2 slices.
    if (pedestal != 0 && thick > 0 && z > 0)
        m_nPedestal = std::clamp(int(std::trunc(thick / z + 0.5)), 0, 0x7FFF);
    // One slice more than the images need: a slice shows the image layer
    // below the one it reaches.
    m_Geometry.slices += m_nCover + 1 + m_nPedestal;
    return BuildHeightMap();
}

// Each cell receives the height of the topmost image layer with a pixel there, because the images
// are gone through upwards and a later one overwrites an earlier one. Cell 0 means no model.
// Loading every image here also brings a missing one to light before the first slice.
bool CBitmapComposer::BuildHeightMap() {
    const BitmapLayerGeometry& g = m_Geometry;
    // Cells follow the full bit width of a plane row, which can be wider than the layer; the
    // padding cells stay 0.
    const int rowCells = PlaneRowBytes(g.width) * 8;
    const std::size_t cells = std::size_t(rowCells) * std::size_t(g.height);
    m_HeightMap.assign(cells, 0);
    const double T = m_Job.m_fLayerThickness, Z = m_Record.ResolutionZ;
    const int materials = m_Job.ImageMaterials();
    for (int n = 0; n < m_Job.m_nBitmapCount; ++n) {
        // The printer layers up to and including this image layer's.
        const int value = std::min(int(std::trunc(T * n / Z + 0.5)) + 1, 0x7FFF - m_nCover);
        for (int j = 0; j < materials; ++j) {
            if (m_Job.m_sMasks[std::size_t(j)].empty())
                continue;
            SeriesImage image;
            if (!m_Job.LoadLayerImage(j, n, image))
                return Fail("Fail to Generate Zbuffer: " + m_Job.ImageName(j, n) + ": " +
                            m_Job.Error());
            const Crop crop = CropOf(m_Job, image.width, image.height);
            ForScaled(crop, g, [&](int x, int row, int ix, int iy) {
                if (image.Pixel(ix, iy))
                    m_HeightMap[std::size_t(row) * std::size_t(rowCells) + std::size_t(x)] =
                        uint16_t(value);
            });
        }
    }
    // Raises only cells that hold model; empty ones have to stay 0, or cover would appear where
    // there is nothing to cover.
    for (uint16_t& c : m_HeightMap)
        if (c)
            c = uint16_t(c + m_nCover);

    // The changed copy serves the slicer alone. The grid's properties are made from the unchanged
    // record and kept in a member, because AddSupport needs them for each slice.
    MainFrame_Var r = m_Record;
    r.Style = 0;
    r.doHollow = 0;
    r.doInsertion = 0;
    r.doHollowInsertion = 0;
    SliceProperties props;
    ComposeSliceProperties(props, r, 0, 1, false, 0, 0, 0, m_ComposeSettings);
    props.OriginX = props.OriginY = 0;
    props.Width = g.width;
    props.Height = g.height;
    // The height map starts on top of the pedestal, matching ComposeSlice, which counts image
    // layers from there as well.
    props.BottomZ = m_nPedestal * Z;
    ComposeSliceProperties(m_GridProps, m_Record, 0, -1, false, 0, 0, 0, m_ComposeSettings);
    m_GridProps.OriginX = m_GridProps.OriginY = 0;
    m_GridProps.Width = g.width;
    m_GridProps.Height = g.height;

    int levels = int(std::trunc((m_Job.m_nBitmapCount + m_nCover) * T / Z + 0.5));
    // The heights the support stands on, kept as a picture in the temporary folder, so that a
    // job whose support looks wrong can be checked against the shape the images gave. A picture
    // that cannot be written does not stop the job.
    StoreZBufBmp("ZBuf.bmp", m_HeightMap.data(), 2, levels, rowCells, g.height);
    // The slicer gets a copy of its own: release() hands it over, and this function does not free
    // it afterwards.
    auto map = std::make_unique<short[]>(cells);
    std::memcpy(map.get(), m_HeightMap.data(), cells * sizeof(uint16_t));
    m_pSlicer = std::make_unique<CSolidSlicer>();
    try {
        if (!m_pSlicer->InitzBuf(map.release(), levels, &props, true))
            return Fail("Fail to Generate Zbuffer");
    } catch (...) {
        return Fail("Fail to Generate Zbuffer");
    }
    // The working planes have the layout of the layer planes, since AddSupport copies whole planes
    // between the two.
    const std::size_t bytes = std::size_t(PlaneRowBytes(g.width)) * std::size_t(g.height);
    m_Model.assign(bytes, 0);
    m_Support.assign(bytes, 0);
    m_Third.assign(bytes, 0);
    m_Keep.assign(bytes, 0);
    return true;
}

// Returns 1 with the layer drawn, 0 for a slice outside the job, leaving the planes untouched, and
// -1 with the error set. Five planes are required because a material can land on plane 4.
int CBitmapComposer::Compose(int slice, CLayerPlanes& planes) {
    m_sError.clear();
    if (!planes.IsAllocated() || planes.Count() < 5 || planes.Width() != m_Geometry.width ||
        planes.Height() != m_Geometry.height) {
        Fail("the layer planes do not have the job's layer size");
        return -1;
    }
    return ComposeSlice(slice, planes);
}

// Draws slice a, counted from the tray. It calls itself with m_bPriming set to show the slicer
// coming slices; these inner calls do no priming of their own and leave out the steps that only
// matter for a printed layer.
int CBitmapComposer::ComposeSlice(int a, CLayerPlanes& planes) {
    const int S = m_Geometry.slices;
    if (!m_Job.IsValid() || a < 0 || a >= S - 1 || m_Job.m_nBitmapCount <= 0)
        return 0;
    const bool support = m_Job.m_bGenerateSupport && m_pSlicer;
    const double T = m_Job.m_fLayerThickness, Z = m_Record.ResolutionZ;
    // Image layers count from the pedestal's top; the slicer's heights from
    // the tray.
    const int b = a - m_nPedestal;
    // With T = 0.5 and Z = 0.25, slice 3 gives trunc(1.5 + 0.5) = 2. With support one is taken
    // off, so slices 0 to 2 above the pedestal show image 0 and slices 3 and 4 image 1.
    int n = int(std::trunc(std::max(b, 0) * Z / T + 0.5));
    if (support)
        n = n - 1 > 0 ? n - 1 : 0;
    n = std::min(n, m_Job.m_nBitmapCount - 1);
    // Ten images of 0.5 on layers of 0.25, with 4 cover and 2 pedestal layers, make S = 21 + 4 + 1
    // + 2 = 28: the model ends before slice 23, and slices 23 to 26 are cover.
    const int modelEnd = S - 1 - m_nCover; // later slices carry support only
    const bool cover = support && !m_bPriming && a >= modelEnd;

    if (support && !m_bPriming) {
        // The slicer's outlines look ahead: the model layers up to Q - 1
        // slices above this one must have been shown to it.
        const int Q = m_pSlicer->GetQueueSize();
        if (Q > 0) {
            // After a restart the whole neighbourhood is shown, later only the one slice that
            // newly comes into reach. With a queue of 3, slice 10 first primes 7 to 12, and slice
            // 11 then adds just 13. This holds only while slices are asked for one after another;
            // a jump needs a restart of the queue.
            const int first = m_bQueueRestart ? std::max(a - Q, 0) : a + Q - 1;
            const int end = std::min(a + Q, modelEnd);
            m_bQueueRestart = false;
            m_bPriming = true;
            for (int j = first; j < end; ++j)
                if (ComposeSlice(j, planes) < 0) {
                    m_bPriming = false;
                    return -1;
                }
            m_bPriming = false;
        }
        m_bQueueRestart = false;
    }

    // Has to follow the priming, whose inner calls draw on these same planes.
    planes.ClearAll();
    planes.MarkRows(0, m_Geometry.height);
    if (b >= 0 && !DrawImages(b, n, cover, planes))
        return -1;
    if (support)
        AddSupport(a, cover, planes);
    if (m_bPriming)
        return 1;
    ResolvePlaneOverlaps(planes, BitmapExtraPlanes(m_Job), false);
    return 1;
}

// Here a counts from the pedestal's top, and n is the image layer already chosen for it. On a
// cover slice the planes stay empty, and AddSupport fills them.
bool CBitmapComposer::DrawImages(int a, int n, bool cover, CLayerPlanes& planes) {
    const int count = m_Job.m_nMaterialCount;
    const int first = m_Job.FirstMaterial();
    if (first < 0)
        return Fail("the job names no image series");
    if (cover)
        return true;
    const double T = m_Job.m_fLayerThickness, Z = m_Record.ResolutionZ;
    const int materials = m_Job.ImageMaterials();
    for (int j = first; j < count && j < materials; ++j) {
        if (m_Job.m_sMasks[std::size_t(j)].empty())
            continue;
        const int p = PlaneOf(j, count);
        if (p > 4)
            continue; // no plane for it
        const bool grey = j == 0 && m_Job.m_bGrey;
        // Interpolation: slice k x step shows image k, the slices after it
        // grow towards image k + 1.
        const bool smooth = grey && m_Job.m_bSmooth && !m_bPriming && T / Z > 2.0;
        int image = n, phase = 0;
        if (smooth) {
            // At T = 1 and Z = 0.25 the step is 4: without support, slice 7 shows image 1 at phase
            // 3. The last image has nothing to grow towards, so its phase stays 0. With support
            // the slice is taken one lower, as the image layer above is.
            const int step = int(std::trunc(T / Z + 0.5));
            const int sa = m_Job.m_bGenerateSupport ? std::max(a - 1, 0) : a;
            image = std::min(sa / step, m_Job.m_nBitmapCount - 1);
            phase = image + 1 < m_Job.m_nBitmapCount ? sa % step : 0;
        }
        SeriesImage picture;
        if (!m_Job.LoadLayerImage(j, image, picture))
            return Fail("Error to load image " + m_Job.ImageName(j, image) + ": " + m_Job.Error());
        if (grey && picture.bitsPerPixel == 8) {
            SeriesImage next;
            if (phase > 0 && !PrepareSmoothing(a, phase, next))
                return false;
            DrawGrey(picture, phase > 0 ? &next : nullptr, phase, a, planes);
        } else {
            const Crop crop = CropOf(m_Job, picture.width, picture.height);
            DrawScaled(picture, crop, m_Geometry, planes.Plane(p), planes.RowBytes());
        }
    }
    return true;
}

// Brings the pixel sets to slice a: m_A grows from image k towards image k + 1 (m_B), while m_C
// loses what the next image no longer has. Called only with a phase above 0, which guarantees that
// image k + 1 exists.
bool CBitmapComposer::PrepareSmoothing(int a, int& phase, SeriesImage& next) {
    const double T = m_Job.m_fLayerThickness, Z = m_Record.ResolutionZ;
    const int step = int(std::trunc(T / Z + 0.5));
    const int sa = m_Job.m_bGenerateSupport ? std::max(a - 1, 0) : a;
    const int k = sa / step;
    const int start = sa - phase; // the step's first slice (in image slices)
    if (!m_Job.LoadLayerImage(0, k + 1, next))
        return Fail("Error to load image" + m_Job.ImageName(0, k + 1) + ": " + m_Job.Error());
    const std::size_t bytes = std::size_t(PlaneRowBytes(m_Geometry.width)) * m_Geometry.height;
    auto scale = [&](const SeriesImage& image, std::vector<uint8_t>& plane) {
        plane.assign(bytes, 0);
        const Crop crop = CropOf(m_Job, image.width, image.height);
        const double xs = m_Record.BuildResX / m_Job.m_fResX;
        const double ys = m_Record.BuildResY / m_Job.m_fResY;
        const int rowBytes = PlaneRowBytes(m_Geometry.width);
        for (int y = crop.y0; y < crop.y0 + crop.h; ++y)
            for (int x = crop.x0; x < crop.x0 + crop.w; ++x) {
                if (image.Pixel(x, y) == 0)
                    continue;
                const PixelSpan s = SpanOf(x, y, crop, xs, ys, m_Geometry);
                for (int yy = s.r0; yy < s.r1; ++yy)
                    for (int xx = s.c0; xx < s.c1; ++xx)
                        SetBit(plane.data(), rowBytes, xx, m_Geometry.height - 1 - yy);
            }
    };
    // The sets can be carried on only from an earlier slice of the same step. Otherwise they are
    // rebuilt and each slice since the step's start is replayed: for slice 7 with step 4 that is
    // 5, 6 and 7. With the seeds tied to the slice, a job continued in mid-step gets the same sets
    // as one printed through.
    if (!(m_nSmoothSlice >= start && m_nSmoothSlice < sa)) {
        // The step starts again: the sets from its two images.
        SeriesImage current;
        if (!m_Job.LoadLayerImage(0, k, current))
            return Fail("Error to load image " + m_Job.ImageName(0, k) + ": " + m_Job.Error());
        scale(current, m_A);
        m_C = m_A;
        scale(next, m_B);
        m_nAdded = int(CountBits(m_B.data(), m_A.data(), bytes));
        m_nRemoved = int(CountBits(m_A.data(), m_B.data(), bytes));
        m_nSmoothSlice = start;
    }
    for (int s = m_nSmoothSlice + 1; s <= sa; ++s) {
        Grow(step, SliceSeed(s, 0x5151));
        Shrink(step, SliceSeed(s, 0x7373));
        m_nSmoothSlice = s;
    }
    return true;
}

// Adds about one step's share of the pixels the next image has in addition, ring by ring around
// m_A and never outside m_B.
void CBitmapComposer::Grow(int step, uint32_t seed) {
    const std::size_t bytes = m_A.size();
    const int per = m_nAdded / step;
    platform::random::Random15 random(seed);
    int done = 0;
    while (done < per) {
        m_G.assign(bytes, 0);
        DilatePlane(m_A.data(), PlaneRowBytes(m_Geometry.width) * 8, m_Geometry.height, m_G.data(),
                    false);
        for (std::size_t i = 0; i < bytes; ++i)
            m_G[i] &= m_B[i];
        const int c = int(CountBits(m_G.data(), m_A.data(), bytes));
        // What is left of m_B does not touch m_A, such as a separate island; it appears when the
        // next image is shown itself.
        if (c == 0)
            break;
        if (done + c < per) {
            for (std::size_t i = 0; i < bytes; ++i)
                m_A[i] |= m_G[i];
            done += c;
            continue;
        }
        // The last ring only in part: each of its pixels with the odds of
        // what is still to grow.
        const int limit = int(int64_t(per - done) * 32767 / c);
        for (std::size_t i = 0; i < bytes; ++i) {
            const uint8_t ring = uint8_t(m_G[i] & ~m_A[i]);
            for (int b = 0; b < 8; ++b)
                if ((ring >> b) & 1 && random.Next() < limit)
                    m_A[i] |= uint8_t(1 << b);
        }
        break;
    }
}

// Removes about one step's share of the pixels missing from the next image. Unlike Grow it makes a
// single pass, so the edge moves back by at most one pixel a slice.
void CBitmapComposer::Shrink(int step, uint32_t seed) {
    const std::size_t bytes = m_C.size();
    const int per = m_nRemoved / step;
    if (per <= 0)
        return;
    platform::random::Random15 random(seed);
    m_G.assign(bytes, 0);
    DilatePlane(m_C.data(), PlaneRowBytes(m_Geometry.width) * 8, m_Geometry.height, m_G.data(),
                true);
    // m_G now holds what must stay: the inside of m_C and everything the next image still has.
    for (std::size_t i = 0; i < bytes; ++i)
        m_G[i] |= m_B[i];
    const int c = int(CountBits(m_C.data(), m_G.data(), bytes));
    if (c <= 0)
        return;
    if (c < per) {
        for (std::size_t i = 0; i < bytes; ++i)
            m_C[i] &= m_G[i];
        return;
    }
    // With 20 pixels due and 80 on the edge, each goes with odds of 20 / 80.
    const int limit = int(int64_t(per) * 32767 / c);
    for (std::size_t i = 0; i < bytes; ++i) {
        const uint8_t edge = uint8_t(m_C[i] & ~m_G[i]);
        for (int b = 0; b < 8; ++b)
            if ((edge >> b) & 1 && random.Next() < limit)
                m_C[i] &= uint8_t(~(1 << b));
    }
}

void CBitmapComposer::DrawGrey(const SeriesImage& image, const SeriesImage* next, int phase,
                               int slice, CLayerPlanes& planes) {
    const BitmapLayerGeometry& g = m_Geometry;
    const Crop crop = CropOf(m_Job, image.width, image.height);
    const double xs = m_Record.BuildResX / m_Job.m_fResX;
    const double ys = m_Record.BuildResY / m_Job.m_fResY;
    platform::random::Random15 random(SliceSeed(slice, 0));
    uint8_t* target[3] = {planes.Plane(0), planes.Plane(2), planes.Plane(3)};
    const int rowBytes = planes.RowBytes();
    const bool smoothing = next && phase > 0 && !m_A.empty();
    // While priming, the slicer is shown the model's shape as a whole, so each grey level goes to
    // plane 0 instead of being spread over the materials.
    static constexpr std::array<uint8_t, 4> kPriming{255, 0, 0, 0};
    for (int y = crop.y0; y < crop.y0 + crop.h; ++y)
        for (int x = crop.x0; x < crop.x0 + crop.w; ++x) {
            int v = image.Pixel(x, y);
            bool fromNext = false;
            if (v == 0) {
                // Where the model grows, the next layer's value inside the
                // growing set.
                if (!smoothing || next->Pixel(x, y) == 0)
                    continue;
                v = next->Pixel(x, y);
                fromNext = true;
            }
            const auto& t = m_bPriming ? kPriming : m_Job.m_Lut[std::size_t(v)];
            const PixelSpan s = SpanOf(x, y, crop, xs, ys, g);
            for (int yy = s.r0; yy < s.r1; ++yy) {
                const int row = g.height - 1 - yy;
                for (int xx = s.c0; xx < s.c1; ++xx) {
                    const int d = random.Next() & 255;
                    // The table holds running limits: with 100, 150 and 200, draws 0 to 99 go to
                    // plane 0, 100 to 149 to plane 2, 150 to 199 to plane 3, and the rest leave
                    // the pixel empty.
                    const int k = d < t[0] ? 0 : d < t[1] ? 1 : d < t[2] ? 2 : -1;
                    if (k < 0 || !target[k])
                        continue;
                    // A pixel taken from the next image prints only where the growing set has
                    // arrived, one of the current image only where the shrinking set still holds
                    // it. Both tests follow the draw, so they do not shift the random sequence.
                    if (fromNext && !PlaneBit(m_A.data(), rowBytes, xx, row))
                        continue;
                    if (!fromNext && smoothing && !PlaneBit(m_C.data(), rowBytes, xx, row))
                        continue;
                    SetBit(target[k], rowBytes, xx, row);
                }
            }
        }
}

// Adds support and outlines to the drawn model. The further model planes are merged into plane 0
// for the slicer's steps and taken out again at the end. A priming call only passes the model to
// FillOutlineXY, without slicing any support.
void CBitmapComposer::AddSupport(int a, bool cover, CLayerPlanes& planes) {
    const std::size_t bytes = planes.PlaneBytes();
    const int count = m_Job.m_nMaterialCount;
    uint8_t* p0 = planes.Plane(0);
    uint8_t* p1 = planes.Plane(1);
    uint8_t* p2 = planes.Plane(2);
    // The middle of the slice, so that the height never falls on a boundary between two layers:
    // slice 10 at 0.25 is cut at 2.625.
    const float h = float((a + 0.5) * m_Record.ResolutionZ);
    // Every model material counts as model for the support.
    for (int k = 3; k <= std::min(count, 4); ++k)
        for (std::size_t i = 0; i < bytes; ++i)
            p0[i] |= planes.Plane(k)[i];
    if (!m_bPriming) {
        std::memcpy(m_Model.data(), p0, bytes);
        std::fill(m_Support.begin(), m_Support.end(), 0);
        std::fill(m_Third.begin(), m_Third.end(), 0);
        unsigned char* model = m_Model.data();
        unsigned char* support = m_Support.data();
        unsigned char* third = m_Third.data();
        // The slicer's own model goes to a scratch plane and is not copied back; the printed model
        // remains the one drawn from the images.
        if (m_pSlicer->GetSlice(h, &model, &support, &third, -1) == 1) {
            std::memcpy(p1, support, bytes);
            std::memcpy(p2, third, bytes);
            ApplyGrid(h, &m_GridProps, p1, p2, -1);
        }
    }
    // The outline steps rework plane 2, so its pixels are set aside here and put back after
    // CalcOutlineZ.
    std::memcpy(m_Keep.data(), p2, bytes);
    m_pSlicer->FillOutlineXY(p0, p2, p1, m_bPriming);
    if (!m_bPriming) {
        for (std::size_t i = 0; i < bytes; ++i) {
            // Leaves the three planes exclusive for CalcOutlineZ: the model wins over both others,
            // and plane 2 wins over plane 1. The order matters, as plane 1 can only give way to
            // plane 2 once that has lost its model pixels.
            p1[i] = uint8_t((p1[i] | m_Keep[i]) & ~p0[i]);
            p2[i] = uint8_t(p2[i] & ~p0[i]);
            p1[i] = uint8_t(p1[i] & ~p2[i]);
        }
        m_pSlicer->CalcOutlineZ(p0, p1, p2);
        for (std::size_t i = 0; i < bytes; ++i) {
            p2[i] = uint8_t(p2[i] | m_Keep[i]);
            p1[i] = uint8_t(p1[i] & ~p2[i]);
        }
    }
    if (cover)
        std::memset(p0, 0, bytes);
    // Undoes the merge from the top of the method, so that each further material keeps its pixels
    // to itself; on a cover slice these planes are emptied like plane 0.
    for (int k = 3; k <= std::min(count, 4); ++k) {
        uint8_t* pk = planes.Plane(k);
        for (std::size_t i = 0; i < bytes; ++i) {
            if (cover)
                pk[i] = 0;
            else
                p0[i] = uint8_t(p0[i] & ~pk[i]);
        }
    }
}
