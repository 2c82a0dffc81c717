// The slice manager's lifecycle, its scratch buffers and the plain queries.
#include "SliceMgr.h"
#include "SlicerMath.h"

#include "PixelOffsetter.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"
#include "platform/Debug.h"

#include "PixOffset/PixOffset.h"

#include <algorithm>
#include <cstring>

namespace {} // namespace

CSliceMgr::CSliceMgr() : m_pProps(std::make_unique<SliceProperties>()) {
    // The record starts as zero bytes, whatever its constructor gives.
    std::memset(static_cast<void*>(m_pProps.get()), 0, sizeof(SliceProperties));
    slicermath::Identity(m_Matrix);
    slicermath::Identity(m_Transform);
}

CSliceMgr::~CSliceMgr() {
    // The offsetters may hold the Z-buffer's work area; they go first.
    m_pOffsetter.reset();
    m_pOffsetterLow.reset();
    FreeSliceData();
}

void CSliceMgr::FreeSliceData() {
    m_pCurContours = nullptr;
    m_Window.clear();
    m_WindowFill = 0;
    m_pMeshSlicer.reset();
    // The work area dies with the Z-buffer object; offsetters that borrowed it
    // forget it, so none keeps writing into freed memory.
    if (m_pHeights) {
        if (m_pOffsetter)
            m_pOffsetter->Reset();
        if (m_pOffsetterLow)
            m_pOffsetterLow->Reset();
    }
    m_pZBuf.reset();
    m_pPreparedRecord.reset();
    m_pHeights = nullptr;
    m_pHeights2 = nullptr;
    m_pTemp1.reset();
    m_pCoats.reset();
    m_nCoatBlocks = 0;
    m_pTemp2.reset();
    m_pModel = m_pSupport = m_pThird = nullptr;
    m_pOutlineZ = nullptr;
}

std::size_t CSliceMgr::LayerBytes() const {
    const std::size_t w = std::size_t((std::max(m_pProps->Width, 0) + 31) & ~31);
    return w / 8 * std::size_t(std::max(m_pProps->Height, 0));
}

uint8_t* CSliceMgr::GetTempArray(bool first) {
    std::unique_ptr<uint8_t[]>& slot = first ? m_pTemp1 : m_pTemp2;
    if (!slot)
        slot = std::make_unique<uint8_t[]>(std::max<std::size_t>(LayerBytes(), 1)); // zeroed
    return slot.get();
}

uint8_t* CSliceMgr::GetCoatBuffer(int i) const {
    const int count = m_pProps->ClampedCoatCount();
    if (!m_pCoats || i < 0 || i >= count || i >= m_nCoatBlocks)
        return nullptr;
    return m_pCoats.get() + std::size_t(i) * LayerBytes();
}

int CSliceMgr::GetNumTriangles() const {
    if (m_pDatabase)
        return m_pDatabase->m_nTriangles;
    if (m_pSlcDatabase)
        return m_pSlcDatabase->m_ContourCount;
    return 0;
}

int CSliceMgr::GetNumVertices() const {
    return m_pDatabase ? m_pDatabase->m_nVertices : 0;
}

uint16_t* CSliceMgr::GetZBuffer() const {
    return m_pZBuf ? m_pZBuf->m_pUpper.get() : nullptr;
}

int CSliceMgr::GetQueueSize() const {
    const int depth = m_pZBuf ? int(m_pZBuf->m_MaxDepth) : 0;
    return std::max(m_WindowSize, depth);
}

void CSliceMgr::CopyProperties(const SliceProperties* props) {
    *m_pProps = *props;
    m_bBandVolumesValid = false;
    m_Rebuild = true;
}

bool CSliceMgr::Fail(std::string reason) {
    m_sReason = std::move(reason);
    return false;
}

int CSliceMgr::Failed(const char* where, const char* text) {
    if (text)
        platform::debug::Print("Exception %s\r\n", text);
    else
        platform::debug::Print("Exception\r\n");
    std::string reason = where;
    if (text && *text)
        reason += std::string(": ") + text;
    // A reason set deeper down says more than the caught text.
    if (m_sReason.empty())
        m_sReason = reason;
    return 0;
}
