#include "Model.h"
#include "MixMaterials.h"

#include "platform/Format.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>

bool IsCompositeMaterial(const std::vector<std::string>& composites, const std::string& name) {
    if (name.empty() || strcasecmp(name.c_str(), "generic") == 0)
        return false;
    for (const std::string& c : composites)
        if (strcasecmp(c.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

CModel::CModel(const ModelSource& source, const MainFrame_Var& record, const ModelContext& context)
    : m_Source(source), m_Record(record), m_Context(context) {
    m_Context.xFactor = std::max(1, m_Context.xFactor);
    m_Context.yFactor = std::max(1, m_Context.yFactor);
    // One slicing serves two layers: the model is sliced two layers thick.
    if (SameSlice())
        m_Record.ResolutionZ *= 2;
    m_nCoatCount = std::clamp(int(m_Record.iCoating), 0, kMaxCoatings);
    // A single coat in the model's own material is no coat.
    if (m_nCoatCount == 1 && m_Source.coats[0] == m_Source.material) {
        m_nCoatCount = 0;
        m_Source.coats[0].clear();
    }
    if (m_Context.extraMaterials > 0 && m_Context.materials && !m_Source.material.empty()) {
        const auto& names = *m_Context.materials;
        for (std::size_t i = 1; i < names.size(); ++i)
            if (names[i] == m_Source.material) {
                m_nMaterialIndex = std::min(int(i), m_Context.extraMaterials);
                break;
            }
    }
    // A mix model starts in the first material; the split moves its pixels.
    if (m_Context.composites && IsCompositeMaterial(*m_Context.composites, m_Source.material)) {
        m_nMixFlag = 1;
        m_nMaterialIndex = 0;
    }
    m_bExcluded = m_Source.excluded ? 1 : 0;
}

CModel::CModel(const CModel& part, const PixelRect& rect, float height, bool heightMap)
    : m_Record(part.m_Record), m_Context(part.m_Context), m_Props(part.m_Props) {
    m_bGroup = true;
    m_Source.assemblyId = part.m_Source.assemblyId;
    m_Source.nodeId = m_Source.assemblyId;
    m_Source.name = "Assembly";
    // The group prints nothing of its own: no hollow inside, no cover, no
    // inserts, no coats.
    const int style = std::clamp(int(m_Record.Style), 0, 3);
    m_Record.doHollow = 0;
    m_Record.doInsertion = 0;
    m_Record.doHollowInsertion = 0;
    if (style < 2)
        m_Record.thick_cover[style] = 0;
    m_Record.iCoating = 0;
    m_nCoatCount = 0;
    m_GroupRect = rect;
    const double t = m_Props.LayerThickness > 0 ? m_Props.LayerThickness : m_Record.ResolutionZ;
    m_nSlices = t > 0 ? int(std::max(0.0f, height) / t + 1) : 1;
    const double px = m_Props.PixelSizeX > 0 ? m_Props.PixelSizeX : m_Record.ResolutionX;
    const double py = m_Props.PixelSizeY > 0 ? m_Props.PixelSizeY : m_Record.ResolutionY;
    m_Box[0] = rect.left * px;
    m_Box[1] = rect.right * px;
    m_Box[2] = rect.top * py;
    m_Box[3] = rect.bottom * py;
    m_Box[4] = 0;
    m_Box[5] = std::max(0.0f, height);
    const int W = std::max(0, rect.Width()), R = std::max(0, rect.Height());
    m_nWidth = W;
    m_nRows = m_nReducedRows = R;
    if (heightMap) {
        m_HeightMap.assign(std::size_t(W) * std::size_t(R), 0);
    } else {
        m_nBytes = (W + 31) / 32 * 4 * R;
        m_nPlaneBytes = std::size_t(m_nBytes);
        m_SupportMaterial = AllocAligned(std::max<std::size_t>(m_nPlaneBytes, 1));
    }
}

CModel::~CModel() = default;

const uint16_t* CModel::GetZBuffer() const {
    if (m_bGroup)
        return HeightMap();
    return Slicer().GetZBuffer();
}

float CModel::GetSlicesHeight() const {
    const double t = m_Props.LayerThickness > 0 ? m_Props.LayerThickness : m_Record.ResolutionZ;
    return float(std::max(0, m_nSlices - 1) * t);
}

bool IsSameModelOrientation(const ModelSource& a, const ModelSource& b) {
    if (a.path != b.path || a.isSlc != b.isSlc)
        return false;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (std::fabs(a.matrix[row * 4 + col] - b.matrix[row * 4 + col]) > 0.0001f)
                return false;
    // The slices of a model lifted off the tray differ from those of one
    // standing on it.
    return std::fabs(a.matrix[14] - b.matrix[14]) <= 0.0001f;
}

bool IsSameSliceParams(const MainFrame_Var& a, const MainFrame_Var& b) {
    // Fields of the packed record are read by value: they may sit unaligned.
    const auto same = [](auto x, auto y) { return x == y; };
    if (!same(a.Style, b.Style) || !same(a.Grid_style, b.Grid_style) ||
        !same(a.doHollow, b.doHollow) || !same(a.Scale_FactorX, b.Scale_FactorX) ||
        !same(a.Scale_FactorY, b.Scale_FactorY) || !same(a.Scale_FactorZ, b.Scale_FactorZ) ||
        !same(a.iCoating, b.iCoating) || !same(a.bLockOrientation, b.bLockOrientation))
        return false;
    if (a.doHollow && !same(a.shieldThick, b.shieldThick))
        return false;
    const int coats = std::clamp(int(a.iCoating), 0, kMaxCoatings);
    for (int i = 0; i < coats; ++i)
        for (int k = 0; k < 3; ++k)
            if (!same(a.coatPhaseThick[i][k], b.coatPhaseThick[i][k]))
                return false;
    return true;
}

bool CModel::IsSameAs(const CModel& other) const {
    // A part of an assembly is scaled about its assembly's corner: its slices
    // are its own.
    if (!m_Source.assemblyId.empty() || !other.m_Source.assemblyId.empty())
        return false;
    if (m_Source.material != other.m_Source.material || m_nCoatCount != other.m_nCoatCount)
        return false;
    if (!IsSameSliceParams(m_Record, other.m_Record))
        return false;
    for (int i = 0; i < m_nCoatCount; ++i)
        if (m_Source.coats[i] != other.m_Source.coats[i])
            return false;
    return true;
}

int CModel::PrepareAsClone(CModel& master) {
    m_pCloneMaster = &master;
    master.m_Clones.push_back(this);
    m_Props = master.m_Props;
    // The twin stands where the master stands, moved by the difference of
    // their placements.
    const double dx = double(m_Source.matrix[12]) - double(master.m_Source.matrix[12]);
    const double dy = double(m_Source.matrix[13]) - double(master.m_Source.matrix[13]);
    std::copy(std::begin(master.m_Box), std::end(master.m_Box), m_Box);
    m_Box[0] += dx;
    m_Box[1] += dx;
    m_Box[2] += dy;
    m_Box[3] += dy;
    m_nSlices = master.m_nSlices;
    m_nBytes = master.m_nBytes;
    m_nWidth = master.m_nWidth;
    m_nRows = master.m_nRows;
    m_nReducedRows = master.m_nReducedRows;
    m_nPlaneBytes = master.m_nPlaneBytes;
    return 1;
}

void CModel::MoveBy(double dx, double dy) {
    m_Box[0] += dx;
    m_Box[1] += dx;
    m_Box[2] += dy;
    m_Box[3] += dy;
    m_Source.matrix[12] = float(double(m_Source.matrix[12]) + dx);
    m_Source.matrix[13] = float(double(m_Source.matrix[13]) + dy);
}

int CModel::Prepare(const SliceProperties& props, bool footprintOnly) {
    m_Props = props;
    m_bFootprintOnly = footprintOnly;
    int ok = 0;
    try {
        ok = InitSlicer(m_Slicer);
    } catch (...) {
        ok = 0;
    }
    if (!ok) {
        const CSliceMgr* mgr = m_Slicer.GetSliceMgr();
        (void)mgr;
        m_sLastError = "Can't initialize solidSlicer";
        return 0;
    }
    m_Slicer.GetBoundBox(m_Box[0], m_Box[1], m_Box[2], m_Box[3], m_Box[4], m_Box[5]);
    m_nSlices = m_Slicer.GetNumSlices();
    return AllocPlanes();
}

int CModel::InitSlicer(CSolidSlicer& slicer) {
    if (m_bFootprintOnly)
        return slicer.InitFootprint(m_Source.path.c_str(), m_Source.matrix, &m_Props,
                                    m_Context.trayTop, m_Source.isSlc);
    return slicer.Init(m_Source.path.c_str(), "", m_Source.matrix, &m_Props, m_Context.trayTop,
                       m_Source.isSlc, true);
}

int CModel::AllocPlanes() {
    int bytes = 0, width = 0, rows = 0;
    m_Slicer.GetSliceSize(bytes, width, rows);
    if (bytes <= 0 || width <= 0 || rows <= 0) {
        m_sLastError = "the model has no slice size";
        return 0;
    }
    if (bytes == m_nBytes && width == m_nWidth && m_OwnedPlane)
        return 1;
    m_nBytes = bytes;
    m_nWidth = width;
    m_nRows = rows;
    const int f = m_Context.halfY ? 2 : m_Context.yFactor;
    m_nReducedRows = (rows + f - 1) / f;
    // Two spare rows for odd row counts and double below 64 pixels, so that
    // word-wise passes may read past the last row.
    std::size_t size = std::size_t(bytes);
    if (rows % 2)
        size += 2 * std::size_t(bytes / rows);
    if (width < 64)
        size *= 2;
    m_nPlaneBytes = size;
    m_OwnedPlane = AllocAligned(size);
    m_SupportGrid = AllocAligned(size);
    m_SupportMaterial = AllocAligned(size);
    m_Interlace.reset();
    m_nNextLayerRows = -1;
    if (SameSlice())
        m_Interlace = AllocAligned(size);
    if (!m_OwnedPlane || !m_SupportGrid || !m_SupportMaterial || (SameSlice() && !m_Interlace)) {
        m_Interlace.reset();
        m_OwnedPlane.reset();
        m_SupportGrid.reset();
        m_SupportMaterial.reset();
        m_nBytes = 0;
        m_sLastError = "Can't allocate memmory";
        return 0;
    }
    m_pMaterialPlanes[0] = m_OwnedPlane.get();
    return 1;
}

void CModel::ClearPlanes() {
    for (uint8_t* p : m_pMaterialPlanes)
        if (p)
            std::memset(p, 0, std::size_t(m_nBytes));
    if (m_SupportGrid)
        std::memset(m_SupportGrid.get(), 0, std::size_t(m_nBytes));
    if (m_SupportMaterial)
        std::memset(m_SupportMaterial.get(), 0, std::size_t(m_nBytes));
}

bool CModel::TradePlanes(AlignedBytes* planes, std::size_t* sizes) {
    if (m_pCloneMaster || SameSlice() || !m_OwnedPlane || !m_SupportGrid || !m_SupportMaterial)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!planes[i] || sizes[i] != m_nPlaneBytes) {
            planes[i] = AllocAligned(m_nPlaneBytes);
            sizes[i] = planes[i] ? m_nPlaneBytes : 0;
            if (!planes[i])
                return false;
        }
    // The slicer takes the planes anew with every layer; what it keeps of
    // the last one goes at the next GetSlice.
    std::swap(m_OwnedPlane, planes[0]);
    std::swap(m_SupportGrid, planes[1]);
    std::swap(m_SupportMaterial, planes[2]);
    m_pMaterialPlanes[0] = m_OwnedPlane.get();
    return true;
}

float CModel::GetTopHeight() const {
    const float t = float(m_Props.LayerThickness);
    // A slicing of two layers ends with its second layer.
    return float(m_nSlices - 1) * t + t * (SameSlice() ? 0.75f : 0.5f) + 0.00001f;
}

PixelRect CModel::GetSliceRect(float resolutionX, float resolutionY) const {
    if (m_bGroup)
        return m_GroupRect;
    // Fields of the packed record are read by value: they may sit unaligned.
    const int style = std::clamp(int(m_Record.Style), 0, 3);
    const float model = m_Record.thickening_model[style], support = m_Record.thickening_supp[style];
    float margin = std::max(model, support);
    if (m_Record.SendCarpet == 2 && m_Record.CarpetThicken > 0)
        margin = std::max(margin, m_Record.protector_XY + m_Record.CarpetThicken);
    PixelRect r;
    r.left = int(std::max(0.0, (m_Box[0] - margin) / resolutionX + 0.49));
    r.top = int(std::max(0.0, (m_Box[2] - margin) / resolutionY + 0.49));
    // Interleaved rows pair up from an even row.
    if (m_Context.halfY && resolutionX < 0.1f)
        r.top &= ~1;
    r.right = r.left + ((m_nWidth / m_Context.xFactor + 31) & ~31);
    r.bottom = r.top + m_nRows / m_Context.yFactor;
    // Parts of one assembly keep their places relative to each other: only a
    // model of its own moves to a whole byte.
    if (r.left % 8 != 0 && resolutionX < 0.1f && m_Context.extraMaterials == 0 && !IsShell()) {
        const int shift = 8 - r.left % 8;
        r.left += shift;
        r.right += shift;
    }
    return r;
}

int CModel::RenderSlice(float z, int type) {
    if (m_bGroup)
        return RenderGroup();
    // A clone is never rendered itself: its master's layer serves it.
    if (m_pCloneMaster)
        return 1;
    if (!m_OwnedPlane)
        return 0;
    m_pMaterialPlanes[0] = m_OwnedPlane.get();
    // A mix model may give pixels to every material of the job.
    const bool mix = m_nMixFlag > 0 && m_Context.extraMaterials > 0;
    const bool first = m_nMaterialIndex == 1 || (mix && m_Context.extraMaterials >= 1);
    const bool second = m_nMaterialIndex == 2 || (mix && m_Context.extraMaterials >= 2);
    m_pMaterialPlanes[1] = first ? m_Slicer.GetTempArray(true) : nullptr;
    m_pMaterialPlanes[2] = second ? m_Slicer.GetTempArray(false) : nullptr;
    if (SameSlice() && type != 4 && type != 11 && TakeNextLayerRows(z))
        return z >= float(m_Box[4]) && !ReducedVacancy() ? 0 : 1;
    m_nNextLayerRows = -1;
    m_fLastHeight = z;
    // The regions the record prints as materials are the model's to split:
    // the slicer leaves them in these buffers (or not at all on a layer).
    const bool regions = MixesRegions();
    if ((ComposedInAssembly() || regions) && !AssemblyBuffers())
        return 0;
    ClearPlanes();
    if (regions)
        for (const AlignedBytes* buffer : {&m_FineGrid, &m_Outline})
            if (*buffer)
                std::memset(buffer->get(), 0, std::size_t(m_nBytes));
    unsigned char* planes[3] = {m_pMaterialPlanes[0], m_SupportGrid.get(), m_SupportMaterial.get()};
    int result = 0;
    try {
        result = m_Slicer.GetSlice(z, &planes[0], &planes[1], &planes[2], type);
    } catch (...) {
        result = 0;
    }
    // Below or above the model: nothing to place, not a failure.
    if (result < 0) {
        ClearPlanes();
        result = 1;
    }
    if (result != 1)
        return result;
    // A part composed in its assembly is split once its pixels are settled.
    if (mix && !ComposedInAssembly()) {
        // The first layer and the special layers keep the model whole in the
        // first material.
        if (type == -1 && z > m_Record.ResolutionZ * 0.5f) {
            if (!SplitMix(z))
                return 0;
        } else if (m_pMaterialPlanes[1]) {
            std::memset(m_pMaterialPlanes[1], 0, std::size_t(m_nBytes));
        }
    }
    // The model's pixels go to the plane of its material before its coats
    // are laid: a coat in another material must not move with them, and one
    // in the model's own material must not be written over.
    if (m_nMaterialIndex > 0 && m_Context.extraMaterials > 0 &&
        m_pMaterialPlanes[m_nMaterialIndex]) {
        std::memcpy(m_pMaterialPlanes[m_nMaterialIndex], m_pMaterialPlanes[0],
                    std::size_t(m_nBytes));
        std::memset(m_pMaterialPlanes[0], 0, std::size_t(m_nBytes));
    }
    // A part composed in its assembly is coated once its pixels are
    // settled: the slicer makes its coats then, and the coat buffers hold
    // the layer before until it does.
    if (m_Context.extraMaterials > 0 && m_nCoatCount > 0 && !ComposedInAssembly() && !ApplyCoats())
        return 0;
    // With reduced or interleaved rows the slicer leaves the vacancy pass to
    // the reduced layer.
    const bool vacancy = type != 4 && z >= float(m_Box[4]);
    if (m_Context.xFactor > 1 || m_Context.yFactor > 1) {
        ReduceResolution(z);
        if (vacancy && !ReducedVacancy())
            return 0;
    }
    if (m_Context.halfY && type != 11) {
        Interleave(type == 4);
        if (vacancy && !m_Record.bUseNewAlgorithms && !ReducedVacancy())
            return 0;
    }
    // Not on the pedestal and the carpet's first layers, which keep them.
    if (regions && type == -1 && !MixRegions(z))
        return 0;
    return 1;
}

int CModel::RenderGroup() {
    // Its shape at every height: where its height map holds anything, in
    // the support-grid plane.
    if (m_HeightMap.empty())
        return 1;
    const std::size_t rowBytes = std::size_t((m_nWidth + 31) / 32 * 4);
    const std::size_t bytes = rowBytes * std::size_t(m_nRows);
    if (!m_SupportGrid || m_nBytes != int(bytes)) {
        m_SupportGrid = AllocAligned(std::max<std::size_t>(bytes, 1));
        if (!m_SupportGrid)
            return 0;
        m_nBytes = int(bytes);
    }
    std::memset(m_SupportGrid.get(), 0, bytes);
    for (int y = 0; y < m_nRows; ++y) {
        const uint16_t* cells = m_HeightMap.data() + std::size_t(y) * std::size_t(m_nWidth);
        uint8_t* row = m_SupportGrid.get() + std::size_t(y) * rowBytes;
        for (int x = 0; x < m_nWidth; ++x)
            if (cells[x])
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return 1;
}

bool CModel::SplitMix(float z) {
    IZMManager* server = m_Context.mixServer;
    if (!server) {
        m_sLastError = "no material-mix database for " + m_Source.material;
        return false;
    }
    uint8_t* planes[3] = {m_pMaterialPlanes[0], m_pMaterialPlanes[1], m_pMaterialPlanes[2]};
    const ZMResult result = server->ProcessModelSliceEx(
        m_Source.material, (m_nWidth + 31) & ~31, m_nRows, z, planes, m_SupportMaterial.get());
    if (result == kZMOk)
        return true;
    // A mix the database does not know would print silently in the first
    // material: the layer fails instead, as for an unknown coat.
    m_sLastError = platform::format::Format("Unknown material %s used", m_Source.material.c_str());
    return false;
}

bool CModel::NamesRegionMaterials() const {
    return m_Record.m_sFineGridAsMaterial[0] || m_Record.m_sOutlineAsMaterial[0] ||
           m_Record.m_sSupportAsMaterial[0];
}

bool CModel::MixesRegions() const {
    // Interleaved rows would need the regions interleaved too: such trays
    // keep the slicer's layers as they are.
    return !m_bGroup && !ComposedInAssembly() && !m_Context.halfY && NamesRegionMaterials();
}

bool CModel::MixRegions(float z) {
    const std::size_t n = std::size_t(m_nBytes);
    // Fields of the packed record are read by value: they may sit unaligned.
    const float t = m_Record.ResolutionZ, pedestal = m_Record.PedestThick;
    const float zEff = m_Record.doPedestal && z > 0 ? z - pedestal + t * 0.5f : z;
    // Every further material may take a share, whatever the model's own.
    for (int k = 1; k <= std::min(m_Context.extraMaterials, 2); ++k)
        if (!m_pMaterialPlanes[k]) {
            m_pMaterialPlanes[k] = m_Slicer.GetTempArray(k == 1);
            std::memset(m_pMaterialPlanes[k], 0, n);
        }
    const RegionMix mix{m_Context.extraMaterials > 0 ? m_Context.mixServer : nullptr,
                        m_Context.materials, m_Context.composites};
    const struct {
        std::string material;
        uint8_t* region;
    } regions[] = {{RecordText(m_Record.m_sFineGridAsMaterial), m_FineGrid.get()},
                   {RecordText(m_Record.m_sOutlineAsMaterial), m_Outline.get()},
                   {RecordText(m_Record.m_sSupportAsMaterial), m_SupportGrid.get()}};
    for (const auto& r : regions)
        if (!r.material.empty() && r.region &&
            !MixMaterials(mix, r.material, r.region, (PlaneWidth() + 31) & ~31, PlaneRows(), zEff,
                          m_pMaterialPlanes, m_SupportMaterial.get(), n, m_sLastError))
            return false;
    return true;
}

bool CModel::ApplyCoats() {
    const std::size_t n = std::size_t(m_nBytes);
    for (int i = 0; i < m_nCoatCount; ++i) {
        const uint8_t* coat = m_Slicer.GetCoatBuffer(i);
        if (!coat)
            break;
        int index = -1;
        if (m_Context.materials)
            for (std::size_t k = 0; k < m_Context.materials->size(); ++k) {
                const std::string& name = (*m_Context.materials)[k];
                if (name == m_Source.coats[i] || name == "generic") {
                    index = int(k);
                    break;
                }
            }
        // A coat in a material the job does not print would come out in the
        // first model material without a word: the layer fails instead.
        if (index < 0 || index > m_Context.extraMaterials) {
            m_sLastError =
                platform::format::Format("Unknown material %s used", m_Source.coats[i].c_str());
            return false;
        }
        uint8_t* target = m_pMaterialPlanes[index];
        if (!target) {
            // The slicer's scratch plane still holds an earlier layer's
            // pixels: a coat laid over them would grow layer by layer.
            target = m_Slicer.GetTempArray(index == 1);
            std::memset(target, 0, n);
            m_pMaterialPlanes[index] = target;
        }
        for (uint8_t* p : m_pMaterialPlanes)
            if (p)
                for (std::size_t b = 0; b < n; ++b)
                    p[b] &= uint8_t(~coat[b]);
        for (std::size_t b = 0; b < n; ++b)
            target[b] |= coat[b];
    }
    return true;
}

void CModel::ReduceResolution(float z) {
    const int fx = m_Context.xFactor, fy = m_Context.yFactor;
    // The draws of a layer follow from its height alone, so that a layer
    // made again (a continued job, a preview, a resent layer) is the same.
    const float t = m_Record.ResolutionZ > 0 ? m_Record.ResolutionZ : 1.0f;
    platform::random::Random15 random(
        platform::random::MixSeed(0x52504958u, uint32_t(std::lround(double(z) / double(t)))));
    const int srcRow = PlaneRowBytes(m_nWidth);
    const int dstWidth = m_nWidth / fx;
    const int dstRow = PlaneRowBytes(dstWidth);
    const int dstRows = m_nRows / fy;
    auto bit = [&](const uint8_t* p, int x, int y) {
        return (p[std::size_t(y) * std::size_t(srcRow) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
    };
    std::vector<uint8_t> out(std::size_t(dstRow) * std::size_t(dstRows));
    // Material planes 1 and 2 hold pixels of mixes and coats: they shrink
    // with plane 0, or they would be placed at the full resolution's size.
    // The regions printed as materials are split at the reduced size.
    const bool regions = MixesRegions();
    uint8_t* const sources[7] = {m_pMaterialPlanes[0],
                                 m_SupportGrid.get(),
                                 m_SupportMaterial.get(),
                                 m_pMaterialPlanes[1],
                                 m_pMaterialPlanes[2],
                                 regions ? m_FineGrid.get() : nullptr,
                                 regions ? m_Outline.get() : nullptr};
    for (int plane = 0; plane < 7; ++plane) {
        uint8_t* p = sources[plane];
        if (!p)
            continue;
        std::fill(out.begin(), out.end(), 0);
        for (int y = 0; y < dstRows; ++y)
            for (int x = 0; x < dstWidth; ++x) {
                int set = 0;
                for (int j = 0; j < fy; ++j)
                    for (int i = 0; i < fx; ++i)
                        set += bit(p, x * fx + i, y * fy + j);
                // The model plane takes the half-tone average (0 to 255)
                // against 128, or against a random byte; the support planes
                // keep any pixel.
                const bool model = plane == 0 || plane == 3 || plane == 4;
                bool on = set > 0;
                if (model && on) {
                    const int v = set * 255 / (fx * fy);
                    on = m_Context.randomPixel ? v >= random.Next() % 256 : v >= 128;
                }
                if (on)
                    out[std::size_t(y) * std::size_t(dstRow) + std::size_t(x / 8)] |=
                        uint8_t(0x80 >> (x % 8));
            }
        std::memset(p, 0, std::size_t(m_nBytes));
        std::memcpy(p, out.data(), out.size());
    }
    m_nReducedRows = dstRows;
}

void CModel::Interleave(bool supportOnly) {
    const std::size_t row = std::size_t(PlaneRowBytes(m_nWidth));
    const int rows = m_nRows;
    const int parity = m_nInterleaveParity & 1;
    // Rows 2k + parity below the slice's row count.
    const int kept = (rows - parity + 1) / 2;
    uint8_t* const all[5] = {m_SupportMaterial.get(), m_pMaterialPlanes[0], m_SupportGrid.get(),
                             m_pMaterialPlanes[1], m_pMaterialPlanes[2]};
    // One slicing for two layers: the other rows follow this layer's, for
    // the next layer (interleaved Y has no further materials).
    const bool keepNext = SameSlice() && !supportOnly && m_Interlace;
    m_nNextLayerRows = keepNext ? rows - kept : -1;
    for (int i = 0; i < (supportOnly ? 1 : 5); ++i) {
        uint8_t* p = all[i];
        if (!p)
            continue;
        if (keepNext && i < 3) {
            uint8_t* copy = m_Interlace.get();
            std::memcpy(copy, p, std::size_t(rows) * row);
            for (int k = 0; k < kept; ++k)
                std::memcpy(p + std::size_t(k) * row, copy + std::size_t(2 * k + parity) * row,
                            row);
            for (int k = 0; k < rows - kept; ++k)
                std::memcpy(p + std::size_t(kept + k) * row,
                            copy + std::size_t(2 * k + 1 - parity) * row, row);
            continue;
        }
        // Forward: row 2k + parity never lies before row k.
        for (int k = 0; k < kept; ++k)
            std::memmove(p + std::size_t(k) * row, p + std::size_t(2 * k + parity) * row, row);
        std::memset(p + std::size_t(kept) * row, 0, std::size_t(rows - kept) * row);
    }
    m_nReducedRows = kept;
}

bool CModel::TakeNextLayerRows(float z) {
    const int next = m_nNextLayerRows;
    m_nNextLayerRows = -1;
    // The layer right after the sliced one (half the slicing's thickness
    // above it), and an odd layer of the job.
    const double layer = double(m_Record.ResolutionZ) * 0.5;
    if (next < 0 || !(z > 0) || !(layer > 0) ||
        std::fabs(double(z) - double(m_fLastHeight) - layer) >= 0.001)
        return false;
    const long slice = std::lround(double(z) / layer - 0.5);
    if (slice % 2 == 0)
        return false;
    const std::size_t row = std::size_t(PlaneRowBytes(m_nWidth));
    const std::size_t from = std::size_t(m_nReducedRows) * row;
    for (uint8_t* p : {m_pMaterialPlanes[0], m_SupportMaterial.get(), m_SupportGrid.get()}) {
        std::memmove(p, p + from, std::size_t(next) * row);
        std::memset(p + std::size_t(next) * row, 0, std::size_t(m_nRows - next) * row);
    }
    m_nReducedRows = next;
    return true;
}

bool CModel::ReducedVacancy() {
    // The model's pixels lie in its material's plane by then.
    uint8_t* model = m_pMaterialPlanes[m_nMaterialIndex] ? m_pMaterialPlanes[m_nMaterialIndex]
                                                         : m_pMaterialPlanes[0];
    return m_Slicer.DoVacancy(model, m_SupportGrid.get(), m_SupportMaterial.get(), m_nReducedRows);
}

bool CModel::AssemblyBuffers() {
    if (!m_FineGrid) {
        m_FineGrid = AllocAligned(m_nPlaneBytes);
        if (!m_FineGrid) {
            m_sLastError = "Can't allocate memmory";
            return false;
        }
        m_Slicer.SetFineGridBuff(m_FineGrid.get());
    }
    // Styles other than 0 leave an outline to the composition.
    if (!m_Outline && (m_Record.Style != 0 || m_Record.m_sOutlineAsMaterial[0])) {
        m_Outline = AllocAligned(m_nPlaneBytes);
        if (!m_Outline) {
            m_sLastError = "Can't allocate memmory";
            return false;
        }
        m_Slicer.SetOutlineBuff(m_Outline.get());
    }
    return true;
}

int CModel::SliceAndDiscard(float z) {
    if (m_pCloneMaster || !m_OwnedPlane)
        return 1;
    if (!AssemblyBuffers())
        return 1;
    m_pMaterialPlanes[0] = m_OwnedPlane.get();
    ClearPlanes();
    unsigned char* planes[3] = {m_pMaterialPlanes[0], m_SupportGrid.get(), m_SupportMaterial.get()};
    try {
        m_Slicer.GetSlice(z, &planes[0], &planes[1], &planes[2], -1);
    } catch (...) {
    }
    ClearPlanes();
    return 1;
}

int CModel::ProcessVacancy(float z) {
    if (m_pCloneMaster)
        return m_pCloneMaster->ProcessVacancy(z);
    if (z < float(m_Box[4]) || !m_OwnedPlane)
        return 1;
    uint8_t* own = ModelPlane();
    try {
        m_Slicer.AfterGridProcessing(own, m_SupportGrid.get(), m_SupportMaterial.get());
    } catch (...) {
        return 0;
    }
    // The slicer finishes the plane it sliced into (the first): a model of
    // another material takes the result back into its own plane.
    if (own && own != m_OwnedPlane.get()) {
        std::memcpy(own, m_OwnedPlane.get(), std::size_t(m_nBytes));
        std::memset(m_OwnedPlane.get(), 0, std::size_t(m_nBytes));
    }
    return 1;
}

void CModel::CopyModelToFineGrid() {
    if (m_pCloneMaster) {
        m_pCloneMaster->CopyModelToFineGrid();
        return;
    }
    const uint8_t* own = ModelPlane();
    if (!own)
        return;
    if (!m_FineGrid && !AssemblyBuffers())
        return;
    std::memcpy(m_FineGrid.get(), own, std::size_t(m_nBytes));
}

int CModel::SaveOriginalModel(const uint8_t* plane) {
    if (m_nBytes <= 0 || !plane)
        return 0;
    if (!m_SavedModel)
        m_SavedModel = AllocAligned(m_nPlaneBytes);
    if (!m_SavedModel)
        return 0;
    std::memcpy(m_SavedModel.get(), plane, std::size_t(m_nBytes));
    return 1;
}
