// The SLC database's life, bounds, transforms, layer lookup and contour walk.
#include "SolidSlicer/SLCDatabase.h"

#include "ContourList.h"
#include "ContourWalker.h"
#include "SliceSegments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// m_Current stays -1 until ReadSlcFile sets it to 0. m_ZStep starts at 0, which keeps the shortcut
// in TakeLayerContours switched off.
SLCDatabase::SLCDatabase(int32_t modelId)
    : m_ContourCount(0), m_PointCount(0), m_Volume(0), m_IsInch(0), m_MinX(0), m_MaxX(0), m_MinY(0),
      m_MaxY(0), m_MinZ(0), m_MaxZ(0), m_LayerThickness(0), m_ModelId(modelId), m_pWalker(nullptr),
      m_TopIndex(0), m_Layers(nullptr), m_nLayers(0), m_nLayerCapacity(0), m_Current(-1),
      m_ZStep(0), m_ZOrigin(0) {
    std::memset(m_szReadError, 0, sizeof(m_szReadError));
}

// The database owns its walker and each layer in the array, so pointers handed out by the contour
// walk end with it.
SLCDatabase::~SLCDatabase() {
    delete m_pWalker;
    for (int32_t i = 0; i < m_nLayers; ++i)
        delete m_Layers[i];
    delete[] m_Layers;
}

// Grows to exactly the asked capacity and never shrinks. ReadSlcFile calls it with the final
// count, so the appends that follow need no reallocation.
void SLCDatabase::ReserveLayers(int32_t capacity) {
    if (capacity <= m_nLayerCapacity)
        return;
    SLCLayer** grown = new SLCLayer*[capacity];
    std::copy_n(m_Layers, m_nLayers, grown);
    delete[] m_Layers;
    m_Layers = grown;
    m_nLayerCapacity = capacity;
}

// Takes ownership of the layer. A full array doubles, starting from 16, so repeated appends stay
// cheap. Callers append in rising height, because GetBounds and FindLayer rely on that order.
void SLCDatabase::AppendLayer(SLCLayer* layer) {
    if (m_nLayers == m_nLayerCapacity) {
        const int32_t capacity = std::max(16, m_nLayerCapacity * 2);
        SLCLayer** grown = new SLCLayer*[capacity];
        std::copy_n(m_Layers, m_nLayers, grown);
        delete[] m_Layers;
        m_Layers = grown;
        m_nLayerCapacity = capacity;
    }
    m_Layers[m_nLayers++] = layer;
}

// Rounds to the nearest layer: with bottom 0 and thickness 0.1, z = 0.26 gives 2.6 + 0.5, cut to
// 3, while z = 0.24 gives 2. The negated test also sends a NaN to 0.
uint16_t SLCDatabase::HeightIndex(float z, double bottom, double thickness) {
    const double index = std::trunc((double(z) - bottom) / thickness + 0.5);
    // A layer below the frame's bottom (or a corrupt height) would wrap to a
    // huge height when cut to 16 bits; it is held at the frame's ends instead.
    if (!(index > 0))
        return 0;
    return index >= 65535.0 ? uint16_t(65535) : uint16_t(index);
}

// Recomputes the bounds from the points and stores them in the members that GetTransformedExtents
// reads. Without points, x and y keep their inverted start values, minimum 1e16 and maximum -1e16.
void SLCDatabase::GetBounds(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                            double& maxZ) {
    minX = minY = minZ = 1e16;
    maxX = maxY = maxZ = -1e16;
    if (m_nLayers > 0) {
        minZ = m_Layers[0]->m_Z;
        // A layer's height is its lower face, so the model's top lies one thickness above the last
        // layer.
        maxZ = float(m_Layers[m_nLayers - 1]->m_Z + m_LayerThickness);
        m_MinZ = float(minZ);
        m_MaxZ = float(maxZ);
    }
    for (int32_t i = 0; i < m_nLayers; ++i) {
        const ContourList& list = *m_Layers[i]->m_pContours;
        for (int k = 0; k < list.Count(); ++k) {
            const Contour* c = list.At(k);
            for (int32_t j = 0; c && j < c->m_nCount; ++j) {
                const ContourPoint& p = c->m_pPoints[j];
                minX = std::min(minX, double(p.x));
                maxX = std::max(maxX, double(p.x));
                minY = std::min(minY, double(p.y));
                maxY = std::max(maxY, double(p.y));
            }
        }
    }
    m_MinX = float(minX);
    m_MaxX = float(maxX);
    m_MinY = float(minY);
    m_MaxY = float(maxY);
}

// Maps the stored bounds only, without visiting points. It uses just the scales m[0], m[5], m[10]
// and the shifts m[3], m[7], m[11]; other matrix entries have no effect.
void SLCDatabase::GetTransformedExtents(double& minX, double& maxX, double& minY, double& maxY,
                                        double& minZ, double& maxZ, const float* m) const {
    minX = double(m_MinX) * m[0] + m[3];
    maxX = double(m_MaxX) * m[0] + m[3];
    minY = double(m_MinY) * m[5] + m[7];
    maxY = double(m_MaxY) * m[5] + m[7];
    minZ = double(m_MinZ) * m[10] + m[11];
    maxZ = double(m_MaxZ) * m[10] + m[11];
}

// Applies the same scales and shifts in place to bounds, thickness, heights and points together,
// so that layer lookup still fits the moved layers. Repeated calls accumulate.
void SLCDatabase::Transform(const float* m) {
    auto map = [](float v, float scale, float shift) { return float(double(v) * scale + shift); };
    m_MinX = map(m_MinX, m[0], m[3]);
    m_MaxX = map(m_MaxX, m[0], m[3]);
    m_MinY = map(m_MinY, m[5], m[7]);
    m_MaxY = map(m_MaxY, m[5], m[7]);
    m_MinZ = map(m_MinZ, m[10], m[11]);
    m_MaxZ = map(m_MaxZ, m[10], m[11]);
    m_LayerThickness = float(double(m_LayerThickness) * m[10]);
    for (int32_t i = 0; i < m_nLayers; ++i) {
        SLCLayer& layer = *m_Layers[i];
        layer.m_Z = map(layer.m_Z, m[10], m[11]);
        const ContourList& list = *layer.m_pContours;
        for (int k = 0; k < list.Count(); ++k) {
            Contour* c = list.At(k);
            for (int32_t j = 0; c && j < c->m_nCount; ++j) {
                ContourPoint& p = c->m_pPoints[j];
                p.x = map(p.x, m[0], m[3]);
                p.y = map(p.y, m[5], m[7]);
            }
        }
    }
}

// Searches outward from m_Current, so slicing at steadily changing heights costs few steps. A miss
// still moves m_Current, to the last layer or the first.
bool SLCDatabase::FindLayer(float z) {
    if (m_nLayers == 0)
        return false;
    const double t = m_LayerThickness;
    // Truncation goes toward zero: with thickness 0.1 and the current layer at 1.0, z = 1.05 gives
    // 0.5, cut to 0, and the current layer is kept.
    const double n = std::trunc((double(z) - m_Layers[m_Current]->m_Z) / t);
    if (n == 0)
        return true;
    if (n > 0) {
        for (int32_t i = m_Current + 1; i < m_nLayers; ++i) {
            // Only the upper limit is tested, so a height in a gap between layers takes the next
            // layer above it.
            if (double(z) - m_Layers[i]->m_Z < t) {
                m_Current = i;
                return true;
            }
        }
        m_Current = m_nLayers - 1;
        return false;
    }
    if (n < 0) {
        for (int32_t i = m_Current - 1; i >= 0; --i) {
            const double above = double(z) - m_Layers[i]->m_Z;
            if (above >= 0 && above < t) {
                m_Current = i;
                return true;
            }
        }
        m_Current = 0;
        const double above = double(z) - m_Layers[0]->m_Z;
        return above >= 0 && above < t;
    }
    return false; // a height or thickness that is not a number matches nothing
}

// On failure segments is left untouched. On success it owns a list of its own, separate from the
// one the layer keeps.
bool SLCDatabase::TakeLayerContours(float z, SliceSegments* segments) {
    if (m_nLayers == 0)
        return false;
    const bool current =
        m_ZStep > 0 && std::trunc((double(z) - m_Layers[m_Current]->m_Z) / m_ZStep) == 0;
    if (!current && !FindLayer(z))
        return false;
    segments->m_fZ = z;
    auto copy = std::make_unique<ContourList>();
    copy->CopyFrom(*m_Layers[m_Current]->m_pContours);
    segments->m_pContours = std::move(copy);
    return true;
}

// Sums each layer's band measure times the height it contributes between low and high. A high of 0
// stands for the model's top.
double SLCDatabase::GetBandVolume(double low, double high, double width) {
    if (high == 0)
        high = m_MaxZ;
    if (std::fabs(width) < 0.00001)
        return 0;
    const double t = m_LayerThickness;
    if (high - low < t)
        return 0;
    double volume = 0;
    for (int32_t i = 0; i < m_nLayers; ++i) {
        SLCLayer& layer = *m_Layers[i];
        const double z = layer.m_Z;
        if (!(low < z && (z < high || high == 0)))
            continue;
        // A layer near either limit counts only by its distance to it: with t = 0.1, low = 0 and
        // high = 1, a layer at 0.05 weighs 0.05.
        const double weight = std::min({t, z - low, high - z});
        volume += weight * layer.GetBandMeasure(width);
    }
    return volume;
}

// Restarts the walk and deletes the previous walker, so a pointer from an earlier walk is no
// longer valid. The caller must not delete the result.
ContourWalker* SLCDatabase::GetFirstLayer(double& z) {
    delete m_pWalker;
    m_pWalker = nullptr;
    if (m_nLayers == 0)
        return nullptr;
    m_Current = 0;
    m_pWalker = new ContourWalker;
    m_pWalker->Start(m_Layers[0]->m_pContours);
    z = m_Layers[0]->m_Z;
    return m_pWalker;
}

// Advances by one contour, and moves to the next layer only when the current one has no more.
// FindLayer shares m_Current, so a lookup between two calls changes where the walk continues.
ContourWalker* SLCDatabase::GetNextLayer(double& z) {
    if (!m_pWalker)
        return nullptr;
    if (m_pWalker->NextContour()) {
        z = m_Layers[m_Current]->m_Z;
        return m_pWalker;
    }
    ++m_Current;
    delete m_pWalker;
    m_pWalker = nullptr;
    if (m_Current >= m_nLayers) {
        // Steps back to the last layer so that m_Current remains a valid index for later lookups.
        m_Current = m_nLayers - 1;
        return nullptr;
    }
    m_pWalker = new ContourWalker;
    m_pWalker->Start(m_Layers[m_Current]->m_pContours);
    z = double(m_Layers[m_Current]->m_Z) + m_LayerThickness;
    return m_pWalker;
}
