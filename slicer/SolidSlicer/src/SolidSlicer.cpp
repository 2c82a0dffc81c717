// The exported slicer object: its lifecycle, the file and height-map
// preparations behind their entry gates, slicing, and the plain queries that
// read the manager.
#include "SolidSlicer/SolidSlicer.h"

#include "EntryGate.h"
#include "PrepProgress.h"
#include "SliceMgr.h"
#include "SolidSlicer/ProcessState.h"
#include "TrayShellManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <utility>

namespace {

// What the manager answers, or `none` while there is no manager.
template <typename R, typename Query, typename... Args>
R Ask(const std::unique_ptr<CSliceMgr>& mgr, R none, Query query, Args&&... args) {
    // std::invoke lets one helper serve the manager's member functions with or without arguments;
    // the result is converted to R, the type the caller names.
    return mgr ? R(std::invoke(query, *mgr, std::forward<Args>(args)...)) : none;
}

} // namespace

CSolidSlicer::CSolidSlicer() = default;

std::unique_ptr<CSliceMgr> CSolidSlicer::NewSliceMgr() {
    // Every model of a tray shares the tray's shell manager (null outside a
    // tray build: coats then come from the height maps).
    auto mgr = std::make_unique<CSliceMgr>();
    mgr->SetShellManager(GetTrayShellManager());
    return mgr;
}

// Prepares a mesh file in full during construction. If the preparation throws, the exception
// leaves the constructor and no object exists; a cancelled one leaves an object with an init
// result of 0.
CSolidSlicer::CSolidSlicer(const char* path, const char* dataPath, float* matrix,
                           SliceProperties* props, float thinWallRef) {
    m_nInitResult = Init(path, dataPath, matrix, props, thinWallRef, false, true);
}

// Defaulted here, where SliceMgr.h is included, because deleting the manager through its
// unique_ptr needs the complete type.
CSolidSlicer::~CSolidSlicer() = default;

int CSolidSlicer::Init(const char* path, const char* /*dataPath*/, float* matrix,
                       SliceProperties* props, float thinWallRef, bool isSlc, bool full) {
    IncrementToBePrepCount();
    CEntrySlot slot(EntryKind::Preparation);
    // Tested once the slot is held, so a cancel that arrives while the slot is being obtained
    // still stops the work. Returning here leaves the previous manager and m_nInitResult
    // untouched.
    if (GetCancel())
        return 0;
    return PrepareFromFile(path, matrix, props, thinWallRef, isSlc, full);
}

// Follows the same steps as Init but asks for a full load in footprint-only mode. PrepareFromFile
// drops that mode for SLC input, which is then loaded normally.
int CSolidSlicer::InitFootprint(const char* path, float* matrix, SliceProperties* props,
                                float thinWallRef, bool isSlc) {
    IncrementToBePrepCount();
    CEntrySlot slot(EntryKind::Preparation);
    if (GetCancel())
        return 0;
    return PrepareFromFile(path, matrix, props, thinWallRef, isSlc, true, true);
}

// Common path of Init and InitFootprint, called with the entry slot held. It builds a new manager,
// passes it the limits, loads the model and caches the slice size. Failure shows in two ways: a
// loader that returns 0 gives 0, while an exception of whatever type becomes a thrown int, -1.
int CSolidSlicer::PrepareFromFile(const char* path, float* matrix, SliceProperties* props,
                                  float thinWallRef, bool isSlc, bool full, bool footprintOnly) {
    // Tells the handler whether a LeavePreparation is still owed: creating or configuring the
    // manager can throw before EnterPreparation has been reached.
    bool entered = false;
    try {
        // Replaces the manager of an earlier preparation, so pointers obtained from the old one
        // are no longer valid after this line.
        m_pSliceMgr = NewSliceMgr();
        m_pSliceMgr->SetTrayLimit(m_fTraySizeX, m_fTraySizeY);
        m_pSliceMgr->SetFootprintOnly(footprintOnly && !isSlc);
        EnterPreparation();
        entered = true;
        m_nNodeBadCount = 0;
        int layers = 0;
        m_nInitResult =
            isSlc ? m_pSliceMgr->LoadSlcModel(path, layers, matrix, props, full, thinWallRef)
                  : m_pSliceMgr->LoadMeshModel(path, layers, matrix, props, full, thinWallRef);
        ReadSliceSize();
        // Cleared before the call, so that an exception from LeavePreparation itself does not make
        // the handler leave a second time.
        entered = false;
        LeavePreparation();
        return m_nInitResult;
    } catch (...) {
        // The build engine reports a model whose preparation threw as failed
        // with its own message; the gate slot is given back by the scope.
        if (entered)
            LeavePreparation();
        m_nInitResult = 0;
        throw -1;
    }
}

// Prepares from a height map instead of a file. On entry count is the number of layers asked for
// above the bottom, on return it is the manager's result; a cancelled call leaves it unchanged.
// The buffer must come from new[], and the caller must not use or free it afterwards, whatever the
// outcome.
int CSolidSlicer::InitzBuf(short* zbuf, int& count, SliceProperties* props, bool full) {
    // The slicer adopts the height map on every path, so none leaks.
    std::unique_ptr<short[]> owned(zbuf);
    IncrementToBePrepCount();
    CEntrySlot slot(EntryKind::ZBufPreparation);
    if (GetCancel())
        return 0;
    bool entered = false;
    try {
        m_pSliceMgr = NewSliceMgr();
        EnterPreparation();
        entered = true;
        m_nNodeBadCount = 0;
        int result = 0;
        if (props) {
            // Changes the caller's record, not a copy: the coat count is 0 when the call returns.
            props->CoatCount = 0;
            const double bottom = props->BottomZ, t = props->LayerThickness;
            const int width = std::max(0, props->Width), height = std::max(0, props->Height);
            // Rows are padded to a multiple of 32 cells and the map must hold the padding too. A
            // width of 100 and a height of 50 make 128 * 50 = 6400 cells.
            const std::size_t cells = std::size_t((width + 31) & ~31) * std::size_t(height);
            std::unique_ptr<uint16_t[]> heights;
            if (owned && cells > 0) {
                heights = std::make_unique<uint16_t[]>(cells);
                std::memcpy(heights.get(), owned.get(), cells * sizeof(uint16_t));
                // Frees the source as soon as it is copied, so the two maps are not both held
                // during the set-up.
                owned.reset();
            }
            // Layers below the map's bottom are added to those asked for, and the sum is cut to a
            // whole number: a bottom of 1.0 at a thickness of 0.25 with a count of 40 gives 44. A
            // thickness of zero or less gives 0 layers.
            const int layers = t > 0 ? int(bottom / t + count) : 0;
            result = m_pSliceMgr->SetUpZBufSlicing(std::move(heights), layers, props, full);
        }
        count = result;
        // The manager's result is a number, stored in count; the init result only records whether
        // it was positive.
        m_nInitResult = result > 0 ? 1 : 0;
        ReadSliceSize();
        entered = false;
        LeavePreparation();
        return count > 0;
    } catch (...) {
        if (entered)
            LeavePreparation();
        m_nInitResult = 0;
        throw -1;
    }
}

// Copies the other object's model into this one. A source without a manager, or the object itself,
// gives 0 and changes nothing. Unlike the preparations, an exception here is reported as 0 and not
// thrown on.
int CSolidSlicer::Copy(const CSolidSlicer& other) {
    if (!other.m_pSliceMgr || this == &other)
        return 0;
    try {
        // A fresh object gets a manager of its own: the copy shares nothing.
        if (!m_pSliceMgr)
            m_pSliceMgr = NewSliceMgr();
        m_nInitResult = m_pSliceMgr->CopyModel(*other.m_pSliceMgr);
    } catch (...) {
        m_nInitResult = 0;
    }
    // Read again after a failure as well, so the cached sizes follow whatever manager the object
    // now has.
    ReadSliceSize();
    return m_nInitResult;
}

void CSolidSlicer::ReadSliceSize() {
    if (m_pSliceMgr)
        m_pSliceMgr->GetBufferSize(m_nSliceBytes, m_nSliceWidth, m_nSliceHeight);
    else
        m_nSliceBytes = m_nSliceWidth = m_nSliceHeight = 0;
}

// ---- Slicing ----

int CSolidSlicer::GetSlice(float z, unsigned char** model, unsigned char** support,
                           unsigned char** third, int type) {
    // Raising the thread above normal priority needs privileges a print
    // server does not have on Linux; the gate alone keeps the load bounded.
    CEntrySlot slot(EntryKind::Slicing);
    int result = 0;
    try {
        result = SliceInto(z, model, support, third, type);
    } catch (...) {
        // A slice that throws is reported as 0, and m_fHeight keeps the height of the earlier
        // call.
        return 0;
    }
    // Recorded for each call that did not throw, even when the result is 0.
    m_fHeight = z;
    return result;
}

int CSolidSlicer::SliceInto(float z, unsigned char** model, unsigned char** support,
                            unsigned char** third, int type) {
    if (!m_pSliceMgr || !model || !support || !third)
        return 0;
    CSliceMgr& mgr = *m_pSliceMgr;
    // A null *model asks the manager to allocate, which is why the pointers to the pointers are
    // passed on. Otherwise the caller's own buffers are used; only *model decides, and *support
    // and *third go through as they are.
    if (!*model)
        return mgr.MakeSliceAlloc(z, model, support, third, type);
    // A mesh or an SLC model has a database; a manager with neither is sliced from its height map.
    if (mgr.GetDatabase() || mgr.GetSlcDatabase())
        return mgr.MakeSlice(z, *model, *support, *third, type);
    return mgr.MakeZBufSlice(z, *model, *support, *third, type);
}

void CSolidSlicer::SetSliceType(int type) {
    if (m_pSliceMgr)
        m_pSliceMgr->SetSliceType(type);
}

int CSolidSlicer::GetLastSliceType() const {
    return Ask<int>(m_pSliceMgr, -1, &CSliceMgr::GetLastSliceType);
}

// Only stored here: PrepareFromFile hands the size to the new manager, so it has to be set before
// Init to affect that model. The height-map preparation does not pass it on.
void CSolidSlicer::SetTaySize(float x, float y) {
    m_fTraySizeX = x;
    m_fTraySizeY = y;
}

// Returns 1 whether or not there is a manager to take the matrix.
int CSolidSlicer::SetMatrix(float* matrix) {
    if (m_pSliceMgr)
        m_pSliceMgr->ApplyMatrix(matrix);
    return 1;
}

const float* CSolidSlicer::GetMatrix() const {
    return Ask<const float*>(m_pSliceMgr, nullptr, &CSliceMgr::GetMatrix);
}

const float* CSolidSlicer::GetTansformMatrix() const {
    return Ask<const float*>(m_pSliceMgr, nullptr, &CSliceMgr::GetTansformMatrix);
}

// With whole equal to 0 only the estimate fields are taken over. Any other value applies the full
// record, after which the cached slice size is read again because it may have changed. The result
// is 1 even when nothing was done.
int CSolidSlicer::SetProperties(SliceProperties* props, int whole) {
    if (!m_pSliceMgr || !props)
        return 1;
    if (whole == 0) {
        m_pSliceMgr->CopyEstimateFields(*props);
    } else {
        m_pSliceMgr->ApplyProperties(props);
        ReadSliceSize();
    }
    return 1;
}

// ---- Queries ----

void CSolidSlicer::GetBoundBox(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                               double& maxZ) {
    // Zeroed first, so that without a manager the caller gets an empty box at the origin.
    minX = maxX = minY = maxY = minZ = maxZ = 0;
    if (m_pSliceMgr)
        m_pSliceMgr->GetModelBounds(minX, maxX, minY, maxY, minZ, maxZ);
}

int CSolidSlicer::GetModelSizes(float& x, float& y, float& z) {
    double b[6];
    GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    // The array holds minimum and maximum in pairs, so each size is an odd entry less the even one
    // before it: X from -10 to 15 gives 25. The subtraction is done in double and only the result
    // is narrowed.
    x = float(b[1] - b[0]);
    y = float(b[3] - b[2]);
    z = float(b[5] - b[4]);
    return 0;
}

// Asks the manager directly instead of returning the sizes cached by ReadSliceSize; without a
// manager all three are 0.
void CSolidSlicer::GetSliceSize(int& bytes, int& width, int& height) const {
    bytes = width = height = 0;
    if (m_pSliceMgr)
        m_pSliceMgr->GetBufferSize(bytes, width, height);
}

int CSolidSlicer::GetWidth() const {
    return Ask<int>(m_pSliceMgr, 0, &CSliceMgr::GetWidth);
}

int CSolidSlicer::GetNumTriangles() const {
    return Ask<int>(m_pSliceMgr, 0, &CSliceMgr::GetNumTriangles);
}

int CSolidSlicer::GetNumVertices() const {
    return Ask<int>(m_pSliceMgr, 0, &CSliceMgr::GetNumVertices);
}

int64_t CSolidSlicer::GetDBSize() const {
    return Ask<int64_t>(m_pSliceMgr, 0, &CSliceMgr::GetDatabaseBytes);
}

int64_t CSolidSlicer::GetBuffersSize() const {
    return Ask<int64_t>(m_pSliceMgr, 0, &CSliceMgr::GetBufferBytes);
}

int CSolidSlicer::GetNumSlices() const {
    return Ask<int>(m_pSliceMgr, 0, &CSliceMgr::GetNumSlices);
}

float CSolidSlicer::GetOBBAngle() const {
    return Ask<float>(m_pSliceMgr, 0.0f, &CSliceMgr::GetOBBAngle);
}

float CSolidSlicer::GetThickening() const {
    return Ask<float>(m_pSliceMgr, 0.0f, &CSliceMgr::GetThickening);
}

uint16_t* CSolidSlicer::GetZBuffer() const {
    return Ask<uint16_t*>(m_pSliceMgr, nullptr, &CSliceMgr::GetZBuffer);
}

int CSolidSlicer::GetQueueSize() const {
    return Ask<int>(m_pSliceMgr, 0, &CSliceMgr::GetQueueSize);
}

unsigned char* CSolidSlicer::GetTempArray(bool which) {
    return Ask<unsigned char*>(m_pSliceMgr, nullptr, &CSliceMgr::GetTempArray, which);
}

unsigned char* CSolidSlicer::GetCoatBuffer(int i) const {
    return Ask<unsigned char*>(m_pSliceMgr, nullptr, &CSliceMgr::GetCoatBuffer, i);
}

// Without a manager it returns 0 and leaves the output arguments as they were.
int CSolidSlicer::GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                               int32_t* bandEnds, float z, int gap) const {
    if (!m_pSliceMgr)
        return 0;
    return m_pSliceMgr->GetSliceRect(firstRow, bandStarts, rightExtent, bandEnds, z, gap) ? 1 : 0;
}

// Returns 1 when both totals are 0. Each bad node counts three times in a: 2 bad nodes and a first
// check count of 1 give a = 7. Without a manager only the bad nodes count, so an object that has
// none passes.
int CSolidSlicer::IsValid(uint32_t& a, uint32_t& b) const {
    const int32_t* counts = m_pSliceMgr ? m_pSliceMgr->m_CheckCount : nullptr;
    a = uint32_t(3 * m_nNodeBadCount + (counts ? counts[0] : 0));
    b = uint32_t(counts ? counts[1] : 0);
    return a + b == 0;
}
