// STL files, text and binary: reading into a float-form database with three
// fresh vertices per facet, and writing back.
#include "StlFile.h"
#include "SlicerParallel.h"

#include "FileBytes.h"
#include "PointBounds.h"
#include "PrepProgress.h"
#include "SlicerParallel.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "platform/Debug.h"
#include "platform/Format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "STL numbers are little-endian");

namespace {

constexpr std::size_t kBinaryHeader = 84;
constexpr std::size_t kBinaryFacet = 50;
constexpr std::size_t kKindWindow = 128;
// Every facet needs three vertices whose indices fit a 32-bit count.
constexpr int64_t kMaxFacets = INT32_MAX / 3 - 1;

uint32_t ReadU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsKeyword(std::string_view token, std::string_view lowerKeyword) {
    if (token.size() != lowerKeyword.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerKeyword[i])
            return false;
    }
    return true;
}

// For a decimal number beyond what a double holds: true when it is huge,
// false when it is tiny (its first significant digit lies before or after
// the decimal point once the exponent is applied).
bool IsHugeNumber(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    long long position = 0; // power of ten just above the first significant digit
    bool seenDigit = false, afterPoint = false;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0')
                seenDigit = true;
            if (!afterPoint && seenDigit)
                ++position;
            else if (afterPoint && !seenDigit)
                --position;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    return position + exponent > 0;
}

// A number at the start of a token ("1.5E+001", "-0", "2.0,", "nan"), read
// as a 32-bit float the way the C library reads one: too large a value
// becomes an infinity, too small a one 0; false when the token does not begin
// with a number.
bool ParseNumber(std::string_view token, float& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first < last && *first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        const bool huge = IsHugeNumber(std::string_view(first, std::size_t(end - first)));
        const float magnitude = huge ? std::numeric_limits<float>::infinity() : 0.0f;
        value = negative ? -magnitude : magnitude;
        return true;
    }
    return error == std::errc() && end != first;
}

// The tokens of a text STL: runs of non-blank bytes. Never reads past the end.
class TextTokens {
public:
    TextTokens(const unsigned char* data, std::size_t size)
        : m_pStart(data), m_p(data), m_pEnd(data + size) {}

    bool Next(std::string_view& token) {
        while (m_p < m_pEnd && IsBlank(*m_p))
            ++m_p;
        if (m_p == m_pEnd)
            return false;
        const unsigned char* start = m_p;
        while (m_p < m_pEnd && !IsBlank(*m_p))
            ++m_p;
        token = std::string_view(reinterpret_cast<const char*>(start), m_p - start);
        return true;
    }

    // Skips what is left of the current line (a solid's name).
    void SkipLine() {
        while (m_p < m_pEnd && *m_p != '\n')
            ++m_p;
    }

    std::size_t Offset() const { return m_p - m_pStart; }

    // Line number (from 1) of the byte before the current position.
    int Line() const {
        return 1 + int(std::count(m_pStart, m_p == m_pStart ? m_p : m_p - 1, '\n'));
    }

private:
    const unsigned char* m_pStart;
    const unsigned char* m_p;
    const unsigned char* m_pEnd;
};

enum FacetResult { kFacet = 0, kDataEnd = 1, kSyntax = -1 };

struct Facet {
    float normal[3];
    Vertex v[3];
};

std::string Quote(std::string_view token) {
    std::string text(token.substr(0, 40));
    for (char& c : text)
        if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E)
            c = '?';
    return "\"" + text + (token.size() > 40 ? "...\"" : "\"");
}

// Reads one facet of a text STL; on a syntax error `error` says what was wrong.
FacetResult ReadTextFacet(TextTokens& in, Facet& facet, float scale, std::string& error) {
    std::string_view token;
    if (!in.Next(token))
        return kDataEnd;
    // Several solids in one file form one model: "endsolid name" followed by
    // "solid" goes on with the next solid's facets.
    while (IsKeyword(token, "endsolid")) {
        in.SkipLine();
        if (!in.Next(token) || !IsKeyword(token, "solid"))
            return kDataEnd;
        in.SkipLine();
        if (!in.Next(token))
            return kDataEnd;
    }
    if (IsKeyword(token, "end"))
        return kDataEnd;

    auto expect = [&](std::string_view keyword) {
        if (!in.Next(token)) {
            error = "line " + std::to_string(in.Line()) + ": the file ends where \"" +
                    std::string(keyword) + "\" is expected";
            return false;
        }
        if (!IsKeyword(token, keyword)) {
            error = "line " + std::to_string(in.Line()) + ": expected \"" + std::string(keyword) +
                    "\", found " + Quote(token);
            return false;
        }
        return true;
    };
    auto number = [&](float& value, const char* what) {
        if (!in.Next(token)) {
            error = "line " + std::to_string(in.Line()) + ": the file ends inside a " + what;
            return false;
        }
        if (!ParseNumber(token, value)) {
            error = "line " + std::to_string(in.Line()) + ": " + Quote(token) +
                    " is not a number in a " + what;
            return false;
        }
        return true;
    };

    if (!IsKeyword(token, "facet")) {
        error = "line " + std::to_string(in.Line()) + ": expected \"facet\", found " + Quote(token);
        return kSyntax;
    }
    if (!expect("normal"))
        return kSyntax;
    for (float& n : facet.normal)
        if (!number(n, "normal"))
            return kSyntax;
    if (!expect("outer") || !expect("loop"))
        return kSyntax;
    for (Vertex& v : facet.v) {
        if (!expect("vertex") || !number(v.x, "vertex") || !number(v.y, "vertex") ||
            !number(v.z, "vertex"))
            return kSyntax;
        v.x *= scale;
        v.y *= scale;
        v.z *= scale;
    }
    if (!expect("endloop") || !expect("endfacet"))
        return kSyntax;
    return kFacet;
}

void ReadBinaryFacet(const unsigned char* p, Facet& facet, float scale) {
    std::memcpy(facet.normal, p, 12);
    std::memcpy(facet.v, p + 12, 36);
    for (Vertex& v : facet.v) {
        v.x *= scale;
        v.y *= scale;
        v.z *= scale;
    }
}

bool IsFinite(const Facet& facet) {
    for (const Vertex& v : facet.v)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

// Appends a facet's three fresh vertices and its triangle (room already made)
// and checks the stored normal against the geometry.
void StoreFacet(Database& db, const Facet& facet) {
    const int32_t first = db.m_nVertices;
    std::copy_n(facet.v, 3, &db.m_pVertices[first]);
    Triangle& t = db.m_pTriangles[db.m_nTriangles];
    t = {facet.normal[0], facet.normal[1], facet.normal[2], first, first + 1, first + 2};
    t.FixNormal(db.m_pVertices.get());
    ++db.m_nTriangles;
    db.m_nVertices += 3;
}

// Grows an array to cover `need` entries: exactly `need` from empty, else by
// doubling. New entries are zero. False when memory runs out.
template <typename T>
bool GrowArray(std::unique_ptr<T[]>& array, int32_t& capacity, int32_t used, int64_t need,
               int64_t spare) {
    if (need <= capacity)
        return true;
    int64_t grown = capacity == 0 ? need : capacity;
    while (grown < need)
        grown *= 2;
    grown = std::min<int64_t>(grown, INT32_MAX - spare);
    if (grown < need)
        return false;
    std::unique_ptr<T[]> bigger(new (std::nothrow) T[grown + spare]());
    if (!bigger)
        return false;
    if (array)
        std::copy_n(array.get(), used, bigger.get());
    array = std::move(bigger);
    capacity = int32_t(grown);
    return true;
}

// A fresh array of `count` entries (and `spare` zero ones after them) whose
// entries the caller writes itself: left unfilled, so that a large model's
// pages are first touched by the loops that fill them, on their threads,
// rather than zeroed once on one thread and then written again. False when
// memory runs out.
template <typename T>
bool FreshArray(std::unique_ptr<T[]>& array, int32_t& capacity, int64_t count, int64_t spare) {
    if (count > INT32_MAX - spare)
        return false;
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[std::size_t(count + spare)]);
    if (!fresh)
        return false;
    std::fill_n(fresh.get() + count, spare, T{});
    array = std::move(fresh);
    capacity = int32_t(count);
    return true;
}

} // namespace

bool IsTextStlData(const unsigned char* data, std::size_t size) {
    if (size >= kBinaryHeader &&
        size == kBinaryHeader + kBinaryFacet * uint64_t(ReadU32(data + 80)))
        return false;
    if (size <= kBinaryHeader)
        return true;
    const std::size_t end = std::min(size, kBinaryHeader + kKindWindow);
    for (std::size_t i = kBinaryHeader; i < end; ++i)
        if (data[i] > 0x7F)
            return false;
    return true;
}

bool IsTextStl(const char* path) {
    FileBytes file;
    return file.Read(path) && IsTextStlData(file.Data(), file.Size());
}

namespace {

// The cross product of a triangle's edges, and its length, in extended
// precision.
long double Cross(const Vertex& a, const Vertex& b, const Vertex& c, long double g[3]) {
    const long double ux = (long double)b.x - a.x, uy = (long double)b.y - a.y,
                      uz = (long double)b.z - a.z;
    const long double vx = (long double)c.x - a.x, vy = (long double)c.y - a.y,
                      vz = (long double)c.z - a.z;
    g[0] = uy * vz - uz * vy;
    g[1] = uz * vx - ux * vz;
    g[2] = ux * vy - uy * vx;
    return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
}

} // namespace

Vertex Triangle::FreshNormal(const Vertex& a, const Vertex& b, const Vertex& c) {
    long double g[3];
    const long double length = Cross(a, b, c, g);
    if (length < 1e-10L)
        return {kDegenerateNormal, kDegenerateNormal, kDegenerateNormal};
    return {float(g[0] / length), float(g[1] / length), float(g[2] / length)};
}

void Triangle::FixNormal(const Vertex* vertices) {
    long double g[3];
    const long double length = Cross(vertices[i0], vertices[i1], vertices[i2], g);
    if (length < 1e-10L) {
        nx = ny = nz = kDegenerateNormal;
        return;
    }
    float* stored[3] = {&nx, &ny, &nz};
    bool agree = true;
    for (int k = 0; k < 3 && agree; ++k) {
        const long double s = *stored[k], unit = g[k] / length;
        agree = std::fabs(s - unit) < 0.001L || std::fabs(s / (s - unit)) > 10.0L;
    }
    if (!agree)
        for (int k = 0; k < 3; ++k)
            *stored[k] = float(g[k] / length);
}

bool Triangle::HasInvalidNormal() const {
    return float(std::fabs((double(nx) + ny + nz) / 3.0 - 1e10)) < 1e-10f;
}

int Database::Fail(int code, std::string reason) {
    m_sReadError = std::move(reason);
    return code;
}

namespace {

// A held mesh found sound: its arrays cannot change while they live, so
// while `keep` still owns them they need no second look.
struct CheckedMesh {
    std::weak_ptr<const void> keep;
    const float* vertices = nullptr;
    const int32_t* corners = nullptr;
    int32_t vertexCount = 0, facetCount = 0;
    bool Is(const HeldMesh& mesh) const {
        const std::shared_ptr<const void> alive = keep.lock();
        return alive && !alive.owner_before(mesh.keep) && !mesh.keep.owner_before(alive) &&
               vertices == mesh.vertices && corners == mesh.corners &&
               vertexCount == mesh.vertexCount && facetCount == mesh.facetCount;
    }
};

struct HeldMeshState {
    std::mutex mutex;
    HeldMeshSource source;
    // The meshes last found sound (a tray's models are looked at several
    // times over while they are oriented and placed).
    std::deque<CheckedMesh> checked;
};

HeldMeshState& HeldMeshes() {
    static HeldMeshState state;
    return state;
}

} // namespace

void SetHeldMeshSource(HeldMeshSource source) {
    HeldMeshState& s = HeldMeshes();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.source = std::move(source);
}

namespace {

// The mesh the host holds for the file at `path`, where the file reader would
// give its facets one for one: a plain binary file whose header's count
// matches its size, and a mesh whose corners and numbers are sound. False
// otherwise: the file is read (and its reader says what is at fault).
bool FindHeldMesh(const char* path, HeldMesh& mesh) {
    HeldMeshSource source;
    {
        HeldMeshState& s = HeldMeshes();
        std::lock_guard<std::mutex> lock(s.mutex);
        source = s.source;
    }
    if (!source || !path || !*path)
        return false;
    // (A file whose size is the header's count of facets is binary to the
    // reader whatever its bytes.)
    FileReader file;
    unsigned char head[kBinaryHeader];
    if (!file.Open(path) || file.Size() < kBinaryHeader || !file.ReadAt(0, head, kBinaryHeader))
        return false;
    const uint64_t declared = ReadU32(head + 80);
    if (declared == 0 || declared > uint64_t(kMaxFacets) ||
        file.Size() != kBinaryHeader + kBinaryFacet * declared)
        return false;
    if (!source(path, mesh) || !mesh.vertices || !mesh.corners ||
        uint64_t(mesh.facetCount) != declared || mesh.vertexCount <= 0)
        return false;
    HeldMeshState& state = HeldMeshes();
    if (mesh.keep) {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (std::any_of(state.checked.begin(), state.checked.end(),
                        [&](const CheckedMesh& c) { return c.Is(mesh); }))
            return true;
    }
    const int64_t count = mesh.facetCount;
    // Looked over in parts on several threads: a part that finds a fault
    // says so, and the mesh is refused.
    // Each part folds its numbers into one flag without a branch a number,
    // so that the loops run in wide registers.
    std::atomic<bool> bad{false};
    const uint32_t vertexCount = uint32_t(mesh.vertexCount);
    slicerparallel::ForEachPart(3 * count, 3 * 65536, [&](int64_t begin, int64_t end) {
        bool outside = false;
        for (int64_t i = begin; i < end; ++i)
            outside |= uint32_t(mesh.corners[i]) >= vertexCount;
        if (outside)
            bad = true;
    });
    if (bad)
        return false;
    slicerparallel::ForEachPart(
        3 * int64_t(mesh.vertexCount), 3 * 65536, [&](int64_t begin, int64_t end) {
            // Infinity and not-a-number alike have every
            // exponent bit set.
            bool notFinite = false;
            for (int64_t i = begin; i < end; ++i)
                notFinite |=
                    (std::bit_cast<uint32_t>(mesh.vertices[i]) & 0x7F800000u) == 0x7F800000u;
            if (notFinite)
                bad = true;
        });
    if (bad)
        return false;
    if (mesh.keep) {
        constexpr std::size_t kRemembered = 16;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.checked.size() == kRemembered)
            state.checked.pop_front();
        state.checked.push_back(
            {mesh.keep, mesh.vertices, mesh.corners, mesh.vertexCount, mesh.facetCount});
    }
    return true;
}

} // namespace

namespace {

struct RememberedSums {
    std::weak_ptr<const void> keep;
    const float* vertices = nullptr;
    int32_t vertexCount = 0;
    float scale = 1.0f;
    pointbounds::RowSums sums;
    // The box asked for when the sums were made, and its matrix: a box the
    // sums leave open (a zero face) is still answered for that matrix.
    float matrix[16] = {};
    double box[6] = {};
};

struct RememberedBoxes {
    std::mutex mutex;
    std::deque<RememberedSums> sums;
};

RememberedBoxes& Boxes() {
    static RememberedBoxes boxes;
    return boxes;
}

} // namespace

namespace pointbounds {

void HeldBox(const HeldMesh& mesh, float scale, const float* matrix, double box[6]) {
    RememberedBoxes& remembered = Boxes();
    const auto same = [&](const RememberedSums& r) {
        const std::shared_ptr<const void> alive = r.keep.lock();
        return alive && !alive.owner_before(mesh.keep) && !mesh.keep.owner_before(alive) &&
               r.vertices == mesh.vertices && r.vertexCount == mesh.vertexCount &&
               std::memcmp(&r.scale, &scale, sizeof scale) == 0;
    };
    if (mesh.keep) {
        // A model moved, or turned by quarters, since its box was last
        // asked for has its box in the sums already.
        std::lock_guard<std::mutex> lock(remembered.mutex);
        for (const RememberedSums& r : remembered.sums) {
            if (!same(r))
                continue;
            if (std::memcmp(r.matrix, matrix, sizeof r.matrix) == 0) {
                std::copy_n(r.box, 6, box);
                return;
            }
            if (BoxFromRowSums(r.sums, matrix, box))
                return;
        }
    }
    if (mesh.vertexCount <= 0) {
        TransformedBox(mesh.vertices, mesh.vertexCount, scale, matrix, box);
        return;
    }
    const RowSums sums = TransformedRowSums(mesh.vertices, mesh.vertexCount, scale, matrix);
    // A zero face whose sign depends on the point that lies there.
    if (!BoxFromRowSums(sums, matrix, box))
        TransformedBox(mesh.vertices, mesh.vertexCount, scale, matrix, box);
    if (!mesh.keep)
        return;
    RememberedSums r;
    r.keep = mesh.keep;
    r.vertices = mesh.vertices;
    r.vertexCount = mesh.vertexCount;
    r.scale = scale;
    r.sums = sums;
    std::copy_n(matrix, 16, r.matrix);
    std::copy_n(box, 6, r.box);
    constexpr std::size_t kRemembered = 8;
    std::lock_guard<std::mutex> lock(remembered.mutex);
    if (remembered.sums.size() == kRemembered)
        remembered.sums.pop_front();
    remembered.sums.push_back(std::move(r));
}

} // namespace pointbounds

bool Database::HeldTransformedBounds(const char* path, const float* matrix, double box[6]) const {
    HeldMesh mesh;
    if (!FindHeldMesh(path, mesh))
        return false;
    pointbounds::HeldBox(mesh, m_fScale, matrix, box);
    return true;
}

namespace {

thread_local bool t_deferHeldTakes = false;

} // namespace

Database::DeferHeldTakes::DeferHeldTakes(bool defer) : m_bPrevious(t_deferHeldTakes) {
    t_deferHeldTakes = defer;
}

Database::DeferHeldTakes::~DeferHeldTakes() {
    t_deferHeldTakes = m_bPrevious;
}

int Database::TakeHeldMesh(const char* path, HeldForm form) {
    HeldMesh mesh;
    if (!FindHeldMesh(path, mesh))
        return 0;
    if (form == HeldForm::kShared && t_deferHeldTakes) {
        ReleaseArrays();
        m_sReadError.clear();
        m_sReadWarning.clear();
        m_pDeferred = std::make_unique<HeldMesh>(std::move(mesh));
        m_fDeferredScale = m_fScale;
        m_bLoaded = 1;
        return kRead;
    }
    return TakeMesh(mesh, form);
}

int Database::TakeDeferred() {
    if (!m_pDeferred)
        return kRead;
    const HeldMesh mesh = *m_pDeferred;
    const float scale = m_fScale;
    m_fScale = m_fDeferredScale;
    int result = kOutOfMemory;
    try {
        result = TakeMesh(mesh, HeldForm::kShared);
    } catch (const std::bad_alloc&) {
    }
    m_fScale = scale;
    return result;
}

int Database::TakeMesh(const HeldMesh& mesh, HeldForm form) {
    const int64_t count = mesh.facetCount;
    ReleaseArrays();
    m_bLoaded = 0;
    m_sReadError.clear();
    m_sReadWarning.clear();
    ReportPrepProgress(0, m_nProgressId, 0.0f);
    if (form != HeldForm::kFacets) {
        // The same points as the facets' corners, each once: the same box.
        // Every entry is written below (the spare vertex is zero).
        if (!FreshArray(m_pVertices, m_nVertexCapacity, mesh.vertexCount, 1))
            return Fail(kOutOfMemory, "not enough memory for the model");
        Vertex* vertices = m_pVertices.get();
        const float scale = m_fScale;
        slicerparallel::ForEachPart(mesh.vertexCount, 65536, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const float* p = mesh.vertices + 3 * std::size_t(i);
                vertices[i] = {p[0] * scale, p[1] * scale, p[2] * scale};
            }
        });
        m_nVertices = mesh.vertexCount;
        if (form == HeldForm::kShared) {
            if (!FreshArray(m_pTriangles, m_nTriangleCapacity, count, 0))
                return Fail(kOutOfMemory, "not enough memory for the model");
            // Each triangle's normal is its own: the parts run on threads of
            // their own, the first reporting the progress.
            Triangle* triangles = m_pTriangles.get();
            const Vertex* vertices = m_pVertices.get();
            slicerparallel::RunParts(slicerparallel::PartsFor(count, 65536), count,
                                     [&](int part, int64_t begin, int64_t end) {
                                         for (int64_t k = begin; k < end; ++k) {
                                             Triangle& t = triangles[k];
                                             t = {0.0f,
                                                  0.0f,
                                                  0.0f,
                                                  mesh.corners[3 * k],
                                                  mesh.corners[3 * k + 1],
                                                  mesh.corners[3 * k + 2]};
                                             t.FixNormal(vertices);
                                             if (part == 0 && ((k - begin) & 0xFFF) == 0xFFF)
                                                 ReportPrepProgress(0, m_nProgressId,
                                                                    float(k + 1 - begin) /
                                                                        float(end - begin));
                                         }
                                     });
            m_nTriangles = int32_t(count);
        }
        ReportPrepProgress(0, m_nProgressId, 1.0f);
        m_bLoaded = 1;
        return kRead;
    }
    if (!GrowTriangles(int32_t(count)) || !GrowVertices(int32_t(3 * count)))
        return Fail(kOutOfMemory, "not enough memory for the model");
    // As the file reader stores them: three fresh vertices a facet, scaled,
    // and the normal from the winding (the file's own normal, which the
    // reader keeps where it agrees with the winding, differs from it by less
    // than a thousandth).
    Facet facet;
    for (int64_t k = 0; k < count; ++k) {
        facet.normal[0] = facet.normal[1] = facet.normal[2] = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const float* p = mesh.vertices + 3 * std::size_t(mesh.corners[3 * k + c]);
            facet.v[c] = {p[0] * m_fScale, p[1] * m_fScale, p[2] * m_fScale};
        }
        StoreFacet(*this, facet);
        if ((k & 0xFFF) == 0xFFF || k + 1 == count)
            ReportPrepProgress(0, m_nProgressId, float(m_nTriangles) / float(count));
    }
    m_bLoaded = 1;
    return kRead;
}

int Database::ReadModelMesh(const char* path) {
    if (const int held = TakeHeldMesh(path, HeldForm::kShared)) {
        if (held == kRead)
            m_pszPath = path;
        m_bCheckPass = 0;
        return held;
    }
    return ReadModelFile(path);
}

int Database::ReadModelPoints(const char* path) {
    if (const int held = TakeHeldMesh(path, HeldForm::kPoints)) {
        if (held == kRead)
            m_pszPath = path;
        m_bCheckPass = 0;
        return held;
    }
    return ReadModelFile(path);
}

int Database::ReadModelFile(const char* path) {
    if (const int held = TakeHeldMesh(path, HeldForm::kFacets)) {
        if (held == kRead)
            m_pszPath = path;
        m_bCheckPass = 0;
        return held;
    }
    FileBytes file;
    int result;
    if (!file.Read(path)) {
        ReleaseArrays();
        m_bLoaded = 0;
        result = Fail(kCannotOpen, file.Error());
    } else {
        result = ParseStl(file.Data(), file.Size(), IsTextStlData(file.Data(), file.Size()));
    }
    if (result == kRead)
        m_pszPath = path;
    m_bCheckPass = 0;
    return result;
}

int Database::ReadStlFile(const char* path, int isText) {
    FileBytes file;
    if (!file.Read(path)) {
        ReleaseArrays();
        m_bLoaded = 0;
        return Fail(kCannotOpen, file.Error());
    }
    int result = ParseStl(file.Data(), file.Size(), isText != 0);
    if (result == kRead)
        m_pszPath = path;
    return result;
}

int Database::ParseStl(const unsigned char* data, std::size_t size, bool isText) {
    ReleaseArrays();
    m_bLoaded = 0;
    m_sReadError.clear();
    m_sReadWarning.clear();
    int result = isText ? ParseTextStl(data, size) : ParseBinaryStl(data, size);
    if (result == kRead)
        m_bLoaded = 1;
    return result;
}

bool Database::GrowTriangles(int32_t need) {
    WriteNormals(); // a triangle added beside them brings its own normal
    return GrowArray(m_pTriangles, m_nTriangleCapacity, m_nTriangles, need, 0);
}

bool Database::GrowVertices(int32_t need) {
    // One spare vertex lets four-lane loads read a whole vector at the last vertex.
    return GrowArray(m_pVertices, m_nVertexCapacity, m_nVertices, need, 1);
}

int Database::ParseTextStl(const unsigned char* data, std::size_t size) {
    TextTokens in(data, size);
    std::string_view token;
    if (!in.Next(token))
        return Fail(kSyntaxError, "the file is empty");
    if (!IsKeyword(token, "solid"))
        return Fail(kSyntaxError, "a text STL must begin with \"solid\", found " + Quote(token));
    in.SkipLine();
    ReportPrepProgress(0, m_nProgressId, 0.0f);

    const std::size_t first = in.Offset();
    Facet facet;
    std::string error;
    FacetResult r = ReadTextFacet(in, facet, m_fScale, error);
    if (r == kDataEnd)
        return Fail(kSyntaxError, "the model has no facets");
    if (r == kSyntax)
        return Fail(kSyntaxError, error);

    // The first facet's size estimates the count, so a typical file needs no regrowth.
    const std::size_t facetBytes = std::max<std::size_t>(1, in.Offset() - first);
    const int64_t estimate = std::min<int64_t>(int64_t((size - first) / facetBytes), kMaxFacets);
    if (!GrowTriangles(int32_t(estimate + 100)) || !GrowVertices(int32_t(3 * (estimate + 100))))
        return Fail(kOutOfMemory, "not enough memory for the model");

    for (;;) {
        if (!IsFinite(facet))
            return Fail(kSyntaxError, "line " + std::to_string(in.Line()) +
                                          ": a vertex coordinate is not a finite number");
        if (m_nTriangles >= kMaxFacets)
            return Fail(kOutOfMemory, "the model has too many facets");
        if (!GrowTriangles(m_nTriangles + 1) || !GrowVertices(m_nVertices + 3))
            return Fail(kOutOfMemory, "not enough memory for the model");
        StoreFacet(*this, facet);
        ReportPrepProgress(0, m_nProgressId, std::min(1.0f, float(m_nTriangles) / float(estimate)));

        r = ReadTextFacet(in, facet, m_fScale, error);
        if (r == kDataEnd)
            return kRead;
        if (r == kSyntax)
            return Fail(kSyntaxError, error);
    }
}

int Database::ParseBinaryStl(const unsigned char* data, std::size_t size) {
    if (size < kBinaryHeader)
        return Fail(kSyntaxError, "the file is too short for a binary STL header");
    const uint64_t whole = (size - kBinaryHeader) / kBinaryFacet;
    if (whole == 0)
        return Fail(kSyntaxError, "the binary STL holds no whole facet");
    // A count beyond the file's whole facets means the file was cut short (or
    // its count is garbage): slicing what is there would print part of the
    // model without a word, so the file is refused. Whole facets beyond the
    // count are read as well (writers that never fill the count in leave 0
    // there), with a warning. Trailing facets of zero bytes are padding.
    const uint64_t declared = ReadU32(data + 80);
    if (declared > whole)
        return Fail(kSyntaxError, "the header counts " + std::to_string(declared) +
                                      " facets, the file holds " + std::to_string(whole) + " (" +
                                      std::to_string(size) + " bytes, " +
                                      std::to_string(kBinaryHeader + kBinaryFacet * declared) +
                                      " needed): it is cut short or not an STL file");
    int64_t count = int64_t(declared);
    if (whole > declared) {
        uint64_t present = whole;
        const unsigned char* zero = data + kBinaryHeader;
        while (present > declared &&
               std::all_of(zero + (present - 1) * kBinaryFacet, zero + present * kBinaryFacet,
                           [](unsigned char b) { return b == 0; }))
            --present;
        if (present > declared) {
            count = int64_t(std::min<uint64_t>(present, uint64_t(kMaxFacets) + 1));
            m_sReadWarning = "the header counts " + std::to_string(declared) +
                             " facets, the file holds " + std::to_string(present) +
                             ": all of them are read";
            platform::debug::Print("STL file: %s\r\n", m_sReadWarning.c_str());
        }
    }
    count = std::max<int64_t>(count, 1);
    if (count > kMaxFacets)
        return Fail(kOutOfMemory, "the model has too many facets");
    ReportPrepProgress(0, m_nProgressId, 0.0f);
    if (!GrowTriangles(int32_t(count)) || !GrowVertices(int32_t(3 * count)))
        return Fail(kOutOfMemory, "not enough memory for the model");

    const unsigned char* p = data + kBinaryHeader;
    Facet facet;
    for (int64_t k = 0; k < count; ++k, p += kBinaryFacet) {
        ReadBinaryFacet(p, facet, m_fScale);
        if (!IsFinite(facet))
            return Fail(kSyntaxError, "facet " + std::to_string(k + 1) +
                                          ": a vertex coordinate is not a finite number");
        StoreFacet(*this, facet);
        ReportPrepProgress(0, m_nProgressId, std::min(1.0f, float(m_nTriangles) / float(count)));
    }
    return kRead;
}

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes a written file; a full disk shows up here and must not pass as written.
int Finish(File& file, bool ok) {
    return (std::fclose(file.release()) == 0 && ok) ? Database::kRead : Database::kCannotOpen;
}
} // namespace

int Database::WriteStlText(const char* path) const {
    WriteNormals();
    File file(std::fopen(path, "wb"));
    if (!file)
        return kCannotOpen;
    // The readers of these files expect a text stream's lines: each ends in CR LF.
    std::string text = "solid X\r\n";
    bool ok = true;
    for (int32_t i = 0; i < m_nTriangles && ok; ++i) {
        const Triangle& t = m_pTriangles[i];
        text +=
            platform::format::Format("  facet normal  %12.9E %12.9E %12.9E\r\n", t.nx, t.ny, t.nz);
        text += "    outer loop\r\n";
        for (int32_t index : {t.i0, t.i1, t.i2}) {
            const Vertex& v = m_pVertices[index];
            text += platform::format::Format("      vertex     %12.9E %12.9E %12.9E\r\n", v.x, v.y,
                                             v.z);
        }
        text += "    endloop\r\n  endfacet\r\n";
        if (text.size() > (1 << 20)) {
            ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
            text.clear();
        }
    }
    text += "endsolid\r\n";
    ok = ok && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return Finish(file, ok);
}

int Database::WriteStlBinary(const char* path) const {
    WriteNormals();
    File file(std::fopen(path, "wb"));
    if (!file)
        return kCannotOpen;
    std::vector<unsigned char> bytes(kBinaryHeader + kBinaryFacet * std::size_t(m_nTriangles), 0);
    std::memcpy(bytes.data(), "solid X", 7);
    const uint32_t count = uint32_t(m_nTriangles);
    std::memcpy(&bytes[80], &count, 4);
    unsigned char* p = bytes.data() + kBinaryHeader;
    for (int32_t i = 0; i < m_nTriangles; ++i, p += kBinaryFacet) {
        const Triangle& t = m_pTriangles[i];
        const float normal[3] = {t.nx, t.ny, t.nz};
        std::memcpy(p, normal, 12);
        std::memcpy(p + 12, &m_pVertices[t.i0], 12);
        std::memcpy(p + 24, &m_pVertices[t.i1], 12);
        std::memcpy(p + 36, &m_pVertices[t.i2], 12);
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return Finish(file, ok);
}
