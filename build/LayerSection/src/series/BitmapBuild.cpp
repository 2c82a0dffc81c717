#include "series/BitmapBuild.h"

#include "ErrorTexts.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"
#include "platform/Format.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

using platform::format::Format;

namespace {

// Plane of material J: the first model material, the support series last,
// further model materials on planes 3 and 4.
int PlaneOf(int material, int count) {
    if (material == 0)
        return 0;
    if (material == count - 1)
        return 2;
    return material + 2;
}

struct Crop {
    int x0, y0, w, h;
};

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

void SetPixel(uint8_t* plane, int rowBytes, int x, int row) {
    plane[std::size_t(row) * std::size_t(rowBytes) + std::size_t(x >> 3)] |=
        uint8_t(0x80 >> (x & 7));
}

// Set pixels of the crop, scaled to the layer (nearest image pixel of each
// layer pixel), upside down.
void DrawScaled(const SeriesImage& image, const Crop& crop, const BitmapLayerGeometry& g,
                uint8_t* plane, int rowBytes) {
    std::vector<int> column(std::size_t(g.width));
    for (int x = 0; x < g.width; ++x)
        column[std::size_t(x)] = crop.x0 + std::min(crop.w - 1, int(int64_t(x) * crop.w / g.width));
    for (int y = 0; y < g.height; ++y) {
        const int iy = crop.y0 + std::min(crop.h - 1, int(int64_t(y) * crop.h / g.height));
        const int row = g.height - 1 - y;
        for (int x = 0; x < g.width; ++x)
            if (image.Pixel(column[std::size_t(x)], iy))
                SetPixel(plane, rowBytes, x, row);
    }
}

// A grey image of the first material: each pixel's value goes to model
// material 1, the support or model material 2 with the table's odds.
void DrawGrey(const CBitmapJob& job, const SeriesImage& image, const Crop& crop,
              const BitmapLayerGeometry& g, const MainFrame_Var& record, int slice,
              const CLayerPlanes& planes) {
    const double xs = record.BuildResX / job.m_fResX;
    const double ys = record.BuildResY / job.m_fResY;
    platform::random::Random15 random(uint32_t(slice) * 2654435761u + 1u);
    uint8_t* target[3] = {planes.Plane(0), planes.Plane(2), planes.Plane(3)};
    const int rowBytes = planes.RowBytes();
    for (int y = crop.y0; y < crop.y0 + crop.h; ++y)
        for (int x = crop.x0; x < crop.x0 + crop.w; ++x) {
            const int v = image.Pixel(x, y);
            if (v == 0)
                continue;
            const auto& t = job.m_Lut[std::size_t(v)];
            // The pixel's own printer rectangle, at least one pixel: a wider
            // one would paint over its right-hand neighbour.
            const int c0 = int((x - crop.x0) * xs);
            const int c1 = std::min(g.width, std::max(c0 + 1, int((x - crop.x0 + 1) * xs)));
            const int r0 = int((y - crop.y0) * ys);
            const int r1 = std::min(g.height, std::max(r0 + 1, int((y - crop.y0 + 1) * ys)));
            for (int yy = r0; yy < r1; ++yy)
                for (int xx = c0; xx < c1; ++xx) {
                    const int d = random.Next() & 255;
                    const int k = d < t[0] ? 0 : d < t[1] ? 1 : d < t[2] ? 2 : -1;
                    if (k >= 0 && target[k])
                        SetPixel(target[k], rowBytes, xx, g.height - 1 - yy);
                }
        }
}

} // namespace

bool BitmapGeometry(CBitmapJob& job, const MainFrame_Var& record, BitmapLayerGeometry& geometry) {
    const int first = job.FirstMaterial();
    SeriesImage image;
    if (first < 0 || !job.LoadLayerImage(first, 0, image))
        return false;
    const Crop crop = CropOf(job, image.width, image.height);
    geometry.width = int(std::trunc(record.BuildResX * crop.w / job.m_fResX + 0.5));
    geometry.height = int(std::trunc(record.BuildResY * crop.h / job.m_fResY + 0.5));
    const double top = double(job.m_nBitmapCount) * job.m_fLayerThickness;
    const double z = record.ResolutionZ;
    geometry.slices = z <= 0 ? 0 : 0.5 * z > top ? 1 : int(std::trunc(top / z + 1.0));
    job.m_bGrey = image.bitsPerPixel > 1;
    return geometry.width > 0 && geometry.height > 0 && geometry.slices > 0;
}

bool ComposeBitmapLayer(CBitmapJob& job, int slice, const MainFrame_Var& record,
                        const BitmapLayerGeometry& g, CLayerPlanes& planes, std::string& error) {
    // Beyond the last image the layer would name an image the job does not have.
    const int n =
        std::min(job.m_nBitmapCount - 1,
                 int(std::trunc(slice * record.ResolutionZ / job.m_fLayerThickness + 0.5)));
    planes.ClearAll();
    planes.MarkRows(0, g.height);
    const int count = job.m_nMaterialCount;
    for (int j = std::max(job.FirstMaterial(), 0); j < count; ++j) {
        if (job.m_sMasks[std::size_t(j)].empty())
            continue;
        SeriesImage image;
        if (!job.LoadLayerImage(j, n, image)) {
            error = "Error to load image " + job.ImageName(j, n) + ": " + job.Error();
            return false;
        }
        const Crop crop = CropOf(job, image.width, image.height);
        uint8_t* plane = planes.Plane(PlaneOf(j, count));
        if (!plane)
            continue;
        if (image.bitsPerPixel == 8 && j == 0)
            DrawGrey(job, image, crop, g, record, slice, planes);
        else
            DrawScaled(image, crop, g, plane, planes.RowBytes());
    }
    ResolvePlaneOverlaps(planes, std::max(0, count - 2), false);
    return true;
}

int CBitmapBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

void CBitmapBuild::Cancel() {
    m_bCancel = 1;
    if (CPrinterLink* link = m_pLink.load())
        link->RequestStop();
}

int CBitmapBuild::Build(const std::string& packagePath, const BitmapBuildOptions& options) {
    m_nSent = 0;
    CBitmapJob job(GetSeriesPrinter());
    if (!job.ReadDescriptor(packagePath, true) || !job.Validate(packagePath)) {
        m_sError = job.Error().empty() ? "not a bitmap-series job, or its series is incomplete"
                                       : job.Error();
        return -1;
    }
    if (job.m_bGenerateSupport || job.m_bSmooth) {
        m_sError = "jobs whose support is generated from the images, or whose layers are "
                   "interpolated, cannot be built yet";
        return -1;
    }
    const MainFrame_Var& r = m_App.Settings().record;
    BitmapLayerGeometry g;
    if (!BitmapGeometry(job, r, g)) {
        m_sError = job.Error().empty() ? "Zero tray XY size" : job.Error();
        return -1;
    }
    std::string name = packagePath;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    BeginRecords(packagePath, name, options, g);

    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr("Starting to Build Tray: " + name, 0);
    m_App.Log().WriteLogStr(
        Format("Bitmaps Resolution:  Z(mm) = %f  X(dpi) = %.1f  Y(dpi) = %.1f\r\n %d bitmaps",
               double(job.m_fLayerThickness), double(job.m_fResX), double(job.m_fResY),
               job.m_nBitmapCount),
        1);
    CLayerPlanes planes;
    if (!planes.Allocate(g.width, g.height, kTrayPlanes))
        return Fail(kErrNoPacketMemory, "no memory for the layer planes");

    CPrinterLink link(options.link);
    m_pLink = &link;
    struct Unlink {
        std::atomic<CPrinterLink*>& p;
        ~Unlink() { p = nullptr; }
    } unlink{m_pLink};
    if (!link.Connect(options.address, options.port) || !link.QueryVersion())
        return Fail(kErrNoConnection, EngineMessage(420));
    PrinterProtocol::JobHeader header;
    header.jobName = name;
    header.trayHeightMm = float(g.slices) * r.ResolutionZ;
    header.slices = uint16_t(std::min(g.slices, 0xFFFF));
    header.resolution = uint16_t(r.BuildResX > 0 ? r.BuildResX : 600);
    header.jobNumber = options.jobNumber;
    if (!link.SendJobHeader(PrinterProtocol::JobHeaderPayload(header), options.startSlice > 0, -1,
                            0))
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed, link.GetErrorText());
    NoteTime(&BitmapTimes::headerTime);
    // Every end after the header leaves the job's end record.
    struct EndRecord {
        CBitmapBuild& b;
        ~EndRecord() {
            b.NoteTime(&BitmapTimes::lastActivity);
            const std::string error =
                b.m_App.GetStatus() == kJobError ? b.m_App.GetErrorText() : std::string();
            b.m_App.WriteDataCollectionRecord(kDataEnd, error.c_str());
        }
    } endRecord{*this};
    NoteTime(&BitmapTimes::sendStart);
    if (options.startSlice <= 0) {
        m_App.WriteDataCollectionRecord(kDataJob, nullptr);
        m_App.WriteDataCollectionRecord(kDataModel, nullptr);
    }
    m_App.WriteDataCollectionRecord(kDataStart, nullptr);
    m_App.PostJobStatus(kJobPrinting, true);

    CSlicePacker packer;
    SlicePacketOptions packing;
    packing.protocolVersion = link.State().protocolVersion;
    packing.extraMaterials = std::max(0, job.m_nMaterialCount - 2);
    packing.multiMaterialMachine = packing.extraMaterials > 0 ||
                                   (link.State().version && link.State().version->machineType >= 5);
    packing.buildResX = header.resolution;
    std::vector<uint8_t> frame;
    const int layers = g.slices - 1; // the last slice carries no layer
    for (int s = std::max(options.startSlice, 0); s < layers; ++s) {
        if (m_bCancel) {
            link.Drop();
            m_App.Log().WriteLogStr("Stop Job...", 0);
            m_App.PostJobStatus(kJobNone, true);
            return 0;
        }
        std::string error;
        if (!ComposeBitmapLayer(job, s, r, g, planes, error))
            return Fail(kErrComposeFailed, error);
        SliceLayer layer;
        for (int i = 0; i < 5; ++i)
            layer.planes[std::size_t(i)] = planes.Plane(i);
        layer.widthPx = planes.Width();
        layer.rows = planes.Height();
        if (!packer.Create(layer, packing, r.ResolutionZ, s, false, frame))
            return Fail(
                kErrPacketFailed,
                platform::format::Format(EngineMessage(427), s, double(r.ResolutionZ) * (s + 0.5)) +
                    " " + packer.GetError());
        if (link.WaitForGetSliceCmd() != 1) {
            if (m_bCancel)
                continue;
            if (link.State().bJobEnd || link.State().bPrinterStopped)
                return Fail(kErrStoppedByPrinter, EngineMessage(440));
            return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                        link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
        }
        if (!link.SendSlicePackage(frame.data(), frame.size()))
            return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                        link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
        m_App.Log().WriteLogStr(
            Format("Send slice #: %d on height: %f", s + 1, double(r.ResolutionZ) * (s + 0.5)), 1);
        ++m_nSent;
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, layers);
    }
    m_App.PostJobStatus(kJobEnding, true);
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd())
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                    link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
    m_App.Log().WriteLogStr("End Job...", 0);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}
