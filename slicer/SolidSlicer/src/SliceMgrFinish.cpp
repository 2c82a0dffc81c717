// The finishing passes of a model layer: insertion, the model offset,
// vacancies and the air gap, then the less-density band, the coats and the
// compound split.
//
// Offsets and vacancies have two engines. With DigitalOffset the PixOffset
// models work on the bitmaps alone; without it the pixel offsetter is fed the
// contours of the current layer. Either engine treats support and third alike
// during a pass: the support pixels are merged into the receiving bitmap
// first and taken out of it again afterwards.
#include "SliceMgr.h"

#include "ContourWalker.h"
#include "PixelOffsetter.h"
#include "SliceMgr.h"
#include "SliceSegments.h"
#include "ZBuffer.h"

#include "PixOffset/PixOffset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr double kVacancyStep = 0.1; // bridging length of the vacancy clearance test (mm)

void OrInto(uint8_t* a, const uint8_t* b, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        a[i] |= b[i];
}

void ClearFrom(uint8_t* a, const uint8_t* b, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        a[i] &= uint8_t(~b[i]);
}

bool VacanciesOn(const SliceProperties& p) {
    return p.VacancyDist[0] > 0 && p.VacancySize[0] > 0;
}

int BelowCarpetLimit(const SliceProperties& p) {
    return std::max(int(p.CarpetLayers) - int(p.BaseLayers), 0);
}

enum class EdgePass { Outline, Vacancy, Trim };

// Feeds every contour of the layer to one pass of the offsetter: each edge in
// walking order (the first flagged), then the contour's end. Points are moved
// to the slicing origin. A contour without points gives no edge and no end: an
// end alone would close the corner of the contour before it a second time.
void FeedContours(PixelOffsetter& offsetter, ContourList* list, double originX, double originY,
                  EdgePass pass, int passIndex) {
    if (!list || !list->HasArray())
        return;
    ContourWalker walker;
    walker.Start(list);
    for (Contour* contour = walker.CurrentContour(); contour;
         contour = walker.NextContour() ? walker.CurrentContour() : nullptr) {
        bool first = true;
        for (walker.StartContour(); walker.HasNext(); walker.Advance()) {
            const ContourPoint& a = walker.Current();
            const ContourPoint& b = walker.NextPoint();
            const double x0 = double(a.x) - originX, y0 = double(a.y) - originY;
            const double x1 = double(b.x) - originX, y1 = double(b.y) - originY;
            switch (pass) {
            case EdgePass::Outline:
                // One edge that fails must not cost the layer its outline.
                try {
                    offsetter.OutlineEdge(x0, y0, x1, y1, first, false, passIndex, false);
                } catch (...) {
                }
                break;
            case EdgePass::Vacancy:
                offsetter.VacancyEdge(x0, y0, x1, y1, first, false, passIndex);
                break;
            case EdgePass::Trim:
                offsetter.TrimEdge(x0, y0, x1, y1, first, false, passIndex);
                break;
            }
            first = false;
        }
        if (first)
            continue;
        switch (pass) {
        case EdgePass::Outline:
            offsetter.OutlineEdge(0, 0, 0, 0, false, true, passIndex, false);
            break;
        case EdgePass::Vacancy:
            offsetter.VacancyEdge(0, 0, 0, 0, false, true, passIndex);
            break;
        case EdgePass::Trim:
            offsetter.TrimEdge(0, 0, 0, 0, false, true, passIndex);
            break;
        }
    }
    walker.End();
}

ContourList* LayerContours(SliceSegments* segments) {
    return segments ? segments->m_pContours.get() : nullptr;
}

bool HasContours(SliceSegments* segments) {
    ContourList* list = LayerContours(segments);
    return list && list->Count() > 0;
}

// Sets the offsetter up again for the next layer; with the parameters of the
// layer before it keeps its tables and only clears its images.
void ReinitOffsetter(PixelOffsetter& offsetter, const SliceProperties& p, int width, int height,
                     double px, double py, double band) {
    // The packed record's tables are not aligned for doubles: copies go in.
    std::array<double, SliceProperties::kLutSize> dist{}, size{};
    for (int i = 0; i < SliceProperties::kLutSize; ++i) {
        dist[i] = p.VacancyDist[i];
        size[i] = p.VacancySize[i];
    }
    offsetter.Init(width, height, px, py, band, p.OffsetEdge1, p.OffsetEdge2, p.OffsetEdge3,
                   p.OffsetEdge4, kVacancyStep, p.MinRemainSupport, p.AirGapSize, dist.data(),
                   size.data(), p.VacancyBorderDist, p.VacancyMaxSupportDepth, 1);
}

// Sub-sampling factors; 1 when the record asks for no sub-sampling, so the
// full-resolution offsetter keeps the bitmap's pixel size whatever the factor
// fields hold.
void SubSampling(const SliceProperties& p, int& sx, int& sy) {
    sx = p.SubSampledOffset ? std::max(int(p.SubSampleX), 1) : 1;
    sy = p.SubSampledOffset ? std::max(int(p.SubSampleY), 1) : 1;
}

} // namespace

void CSliceMgr::LowResolutionFrame(int& width, int& height) const {
    const SliceProperties& p = *m_pProps;
    const int W = (std::max(int(p.Width), 0) + 31) & ~31, H = std::max(int(p.Height), 0);
    int sx = 1, sy = 1;
    SubSampling(p, sx, sy);
    width = std::min(W, ((W + sx - 1) / sx + 31) & ~31);
    height = std::min(H, (H + sy - 1) / sy);
}

int CSliceMgr::FinishSlice() {
    const SliceProperties& p = *m_pProps;
    if (!m_pModel || !m_pSupport || !m_pThird)
        return 0;
    const std::size_t bytes = LayerBytes();

    if (m_SliceType != 9 && m_pZBuf && m_pZBuf->m_Insertion && p.Insertion) {
        // Support takes the insertion's model place and third its support place.
        const int layer = int(uint16_t(m_CurLayer));
        if (p.HollowInsertion)
            m_pZBuf->ApplyHollowInsertion(layer, m_pSupport, m_pThird);
        else
            m_pZBuf->ApplyInsertion(layer, m_pSupport, m_pThird);
        ClearFrom(m_pThird, m_pSupport, bytes);
    }

    if (VacanciesOn(p) && !p.DigitalOffset) {
        PixelOffsetter* offsetter = p.SubSampledOffset ? m_pOffsetterLow.get() : m_pOffsetter.get();
        if (offsetter) {
            int w = 0, h = 0, sx = 1, sy = 1;
            LowResolutionFrame(w, h);
            SubSampling(p, sx, sy);
            const double band = p.SubSampledOffset ? 0.0 : -double(p.OffsetEdge0);
            ReinitOffsetter(*offsetter, p, w, h, sx * double(p.PixelSizeX),
                            sy * double(p.PixelSizeY), band);
        }
    }

    if (m_CurLayer <= 0)
        return m_CurLayer;

    if (p.SubSampledOffset && !p.DigitalOffset) {
        OffsetSlice(m_pModel, m_pSupport, m_pThird, false, false);
    } else {
        const bool noCoats = p.CoatCount == 0;
        const bool vacancy = m_CurLayer > BelowCarpetLimit(p) && p.VacancyDist[0] > 0 && noCoats;
        const bool airGap = p.AirGapInForce() && noCoats;
        OffsetSlice(m_pModel, m_pSupport, m_pThird, vacancy, airGap);
    }

    const int result = RandomFill();
    if (p.BaseShift)
        return result;
    CoatSlice(nullptr);
    if (m_SliceType == -1 && m_CoatLayers == 0)
        SplitCompound(int(bytes), m_CurLayer, m_pModel, nullptr, m_pThird);
    return 0;
}

bool CSliceMgr::OffsetSlice(uint8_t* model, uint8_t* support, uint8_t* third, bool vacancy,
                            bool airGap) {
    if (!model || !support || !third)
        return false;
    const SliceProperties& p = *m_pProps;
    const std::size_t bytes = LayerBytes();
    const bool digital = p.DigitalOffset != 0;
    ContourList* contours = LayerContours(m_pCurContours);
    const double ox = p.OriginX, oy = p.OriginY;
    auto clearTemp1 = [&] {
        if (m_pTemp1)
            std::memset(m_pTemp1.get(), 0, bytes);
    };
    try {
        // Model offset: the model shrinks where it meets support or third and
        // the pixels it loses go to third.
        if (digital) {
            if (m_pPixOffsetModel && m_pOffsetJob) {
                m_pPixOffsetModel->SetJob_(*m_pOffsetJob);
                OrInto(third, support, bytes);
                clearTemp1();
                m_pPixOffsetModel->ProcessSlice(model, third, model, third);
            }
        } else if (m_pOffsetter) {
            m_pOffsetter->BeginSlice(model, third, support);
            FeedContours(*m_pOffsetter, contours, ox, oy, EdgePass::Outline, 0);
            FeedContours(*m_pOffsetter, contours, ox, oy, EdgePass::Outline, 1);
            m_pOffsetter->EndOutline();
        }
        ClearFrom(third, support, bytes);

        if (vacancy) {
            if (digital && m_pVacancyModel) {
                OrInto(third, support, bytes);
                m_pVacancyModel->ProcessSlice(model, third, nullptr);
                ClearFrom(third, support, bytes);
            } else if (m_pOffsetter && m_pOffsetter->HasVacancyTable()) {
                m_pOffsetter->BeginSlice(model, third, support);
                FeedContours(*m_pOffsetter, contours, ox, oy, EdgePass::Vacancy, 0);
                m_pOffsetter->EndVacancy();
                ClearFrom(third, support, bytes);
            }
        }

        if (airGap) {
            // Support and third keep clear of the model by the air gap.
            if (digital) {
                if (m_pPixOffsetModel && m_pAirGapJob) {
                    m_pPixOffsetModel->SetJob_(*m_pAirGapJob);
                    OrInto(third, support, bytes);
                    clearTemp1();
                    m_pPixOffsetModel->ProcessSlice(third, model, third, nullptr);
                }
            } else if (m_pOffsetter) {
                m_pOffsetter->BeginSlice(model, third, support);
                FeedContours(*m_pOffsetter, contours, ox, oy, EdgePass::Trim, 0);
                m_pOffsetter->EndTrim();
            }
            ClearFrom(third, support, bytes);
        }
    } catch (...) {
        return false;
    }
    return true;
}

int CSliceMgr::OffsetSupport(uint8_t* model, uint8_t* support, uint8_t* third, bool airGap) {
    return OffsetSupport(model, support, third, -1, airGap);
}

int CSliceMgr::OffsetSupport(uint8_t* model, uint8_t* support, uint8_t* third, int rows,
                             bool airGap) {
    if (!model || !support || !third)
        return 0;
    const SliceProperties& p = *m_pProps;
    const bool digital = p.DigitalOffset != 0;
    if (!digital && !HasContours(m_pCurContours))
        return 1;

    // The bitmap operations cover the frame the passes work in.
    int width = (std::max(int(p.Width), 0) + 31) & ~31, height = std::max(int(p.Height), 0);
    if (m_pOffsetterLow)
        LowResolutionFrame(width, height);
    if (rows >= 0)
        height = std::min(height, rows);
    const std::size_t bytes = std::size_t(width) / 8 * std::size_t(height);

    // Receiving and merged bitmaps: the contour passes work on support.
    uint8_t* R = digital ? third : support;
    uint8_t* P = digital ? support : third;
    PixelOffsetter* offsetter = m_pOffsetterLow ? m_pOffsetterLow.get() : m_pOffsetter.get();
    ContourList* contours = LayerContours(m_pCurContours);
    const double ox = p.OriginX, oy = p.OriginY;
    try {
        if (BelowCarpetLimit(p) < m_CurLayer && p.VacancyDist[0] > 0) {
            if (digital && m_pVacancyModel) {
                OrInto(R, P, bytes);
                m_pVacancyModel->ProcessSlice(model, R, nullptr);
            } else if (offsetter && offsetter->HasVacancyTable()) {
                offsetter->BeginSlice(model, R, P);
                FeedContours(*offsetter, contours, ox, oy, EdgePass::Vacancy, 0);
                offsetter->EndVacancy();
            }
            ClearFrom(R, P, bytes);
        }
        if (airGap && m_CurLayer > 0 && p.AirGapInForce()) {
            if (digital) {
                if (m_pPixOffsetModel && m_pAirGapJob) {
                    m_pPixOffsetModel->SetJob_(*m_pAirGapJob);
                    OrInto(R, P, bytes);
                    if (m_pTemp1)
                        std::memset(m_pTemp1.get(), 0, LayerBytes());
                    m_pPixOffsetModel->ProcessSlice(R, model, R, nullptr);
                }
            } else if (offsetter) {
                offsetter->BeginSlice(model, R, P);
                FeedContours(*offsetter, contours, ox, oy, EdgePass::Trim, 0);
                offsetter->EndTrim();
            }
            ClearFrom(R, P, bytes);
        }
    } catch (...) {
        return 0;
    }
    return 1;
}
