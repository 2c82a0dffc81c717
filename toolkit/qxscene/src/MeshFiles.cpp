/*
 * Turns STL files into welded meshes and wraps these, or what a plug-in reads, in model nodes.
 * MakeModelNode first asks the scene whether the path may be loaded, then goes either to
 * ReadWithPlugin or to ReadMeshFile. The latter looks in a process-wide cache keyed by path, and
 * on a miss tells text from binary by the first bytes and hands over to ParseText or ParseBinary,
 * which both feed a StreamWeld. The cache holds meshes weakly under its own mutex, so a mesh lives
 * only as long as someone uses it. Inner parsers return null with a bare reason, to which
 * ReadMeshFile adds the path.
 */
#include "MeshFiles.h"

#include "CornerWeld.h"
#include "ReaderPlugins.h"
#include "SceneEdit.h"
#include "qxscene/QxLargePages.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qxscene {

namespace {

// 80 bytes of free text and a 32-bit facet count.
constexpr std::size_t kStlHeader = 84;
// Twelve floats (the normal, then three corners) and a 2-byte attribute: 48 + 2.
constexpr std::size_t kStlFacet = 50;
// How many bytes after the header are looked at to tell text from binary.
constexpr std::size_t kStlKindWindow = 128;
// Vertex indices are 32-bit: three corners a facet must fit.
constexpr uint64_t kStlMaxFacets = (uint64_t(INT32_MAX) / 3) - 1;

// Built byte by byte as little-endian, so neither the host's byte order nor the alignment of `p`
// matters.
uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Binary STL facets are welded a piece at a time: a file is read in pieces
// of this many facets (4 MiB), never whole.
constexpr std::size_t kStlPieceFacets = (std::size_t(4) << 20) / kStlFacet;

// Facets [first, first + count) of a binary STL (count at most
// kStlPieceFacets), valid until the next call; null when they cannot be read.
using FacetSource = std::function<const unsigned char*(uint64_t first, std::size_t count)>;

// Whether a file of `size` bytes beginning with `data` (at least its first
// min(size, kStlHeader + kStlKindWindow) bytes) is a text STL.
bool IsTextStl(const unsigned char* data, std::size_t size) {
    // An exact size settles it before any byte is judged: a count of 2 in a file of 84 + 2 * 50 =
    // 184 bytes is binary, even if its header text begins with "solid". The 64-bit product cannot
    // overflow, whatever the count.
    if (size >= kStlHeader && size == kStlHeader + kStlFacet * uint64_t(ReadU32(data + 80)))
        return false;
    // Nothing follows the header to judge by, so the text parser gets such a file and words the
    // refusal.
    if (size <= kStlHeader)
        return true;
    // At most 84 + 128 = 212 bytes are looked at, which is why ReadMeshFile can decide from its
    // small head buffer.
    const std::size_t end = std::min(size, kStlHeader + kStlKindWindow);
    for (std::size_t i = kStlHeader; i < end; ++i)
        if (data[i] > 0x7F)
            return false;
    return true;
}

// A binary STL of `size` bytes whose header is `header`. Null with the
// reason, or with no reason when `facets` could not read a piece.
std::shared_ptr<const QxPolygonList> ParseBinary(const unsigned char* header, std::size_t size,
                                                 const FacetSource& facets, std::string& error) {
    // Keeps the unsigned subtraction below from wrapping round.
    if (size < kStlHeader) {
        error = "the file is too short for a binary STL header";
        return nullptr;
    }
    // Rounded down: 1000 bytes hold (1000 - 84) / 50 = 18 facets, with 16 bytes left over.
    const uint64_t whole = (size - kStlHeader) / kStlFacet;
    const uint64_t declared = ReadU32(header + 80);
    // A count beyond the file's whole facets means the file was cut short (or
    // its count is garbage): reading what is there would drop the rest of
    // the model without a word. Facets beyond the count are still read, as
    // writers that never fill it in leave 0 there; bytes after the last whole
    // facet are ignored.
    if (declared > whole) {
        error = "the header counts " + std::to_string(declared) + " facets, the file holds " +
                std::to_string(whole) + " (" + std::to_string(size) + " bytes, " +
                std::to_string(kStlHeader + kStlFacet * declared) +
                " needed): it is cut short or not an STL file";
        return nullptr;
    }
    uint64_t count = declared;
    if (whole > declared) {
        // Trailing all-zero facets are padding, looked for from the end a
        // piece at a time.
        uint64_t present = whole;
        // With 10 whole facets, 7 declared and the last 2 all zero, one piece of 3 is fetched,
        // `kept` drops from 3 to 1 and `present` becomes 8. The declared facets are never tested,
        // so `present` cannot fall below their count.
        while (present > declared) {
            const std::size_t n =
                std::size_t(std::min<uint64_t>(kStlPieceFacets, present - declared));
            const unsigned char* piece = facets(present - n, n);
            if (!piece) {
                // An empty reason tells ReadMeshFile that the reading failed and not the format.
                error.clear();
                return nullptr;
            }
            std::size_t kept = n;
            while (kept > 0 && std::all_of(piece + (kept - 1) * kStlFacet, piece + kept * kStlFacet,
                                           [](unsigned char b) { return b == 0; }))
                --kept;
            present -= n - kept;
            // A facet with data ends the search; a piece that was zero throughout sends it on to
            // the piece before.
            if (kept > 0)
                break;
        }
        count = present;
    }
    // Reached when the header counts 0 and whatever follows is padding or less than one facet.
    if (count == 0) {
        error = "the binary STL holds no facet";
        return nullptr;
    }
    // Checked before anything is sized by the count, and so that every corner index fits 32 bits.
    if (count > kStlMaxFacets) {
        error = "the model has too many facets";
        return nullptr;
    }
    std::vector<QxPolygonList::Triangle> triangles;
    std::vector<float> vertices;
    // Closed meshes have about half as many vertices as facets.
    vertices.reserve(count * 3 / 2 + 16);
    // Done while the reserved memory is still unwritten, before the weld starts to fill it.
    AdviseLargePages(vertices.data(), vertices.capacity() * sizeof(float));
    StreamWeld weld(std::size_t(count), triangles, vertices);
    for (uint64_t at = 0; at < count; at += kStlPieceFacets) {
        const std::size_t n = std::size_t(std::min<uint64_t>(kStlPieceFacets, count - at));
        const unsigned char* piece = facets(at, n);
        if (!piece) {
            error.clear();
            return nullptr;
        }
        // Skips the first facet's normal; the stride of a whole facet then skips the others.
        const unsigned char* corners = piece + 12;
        const std::size_t refused = weld.Add(n, [corners](std::size_t j, float* xyz) {
            // Corner j = 7 is corner 1 of facet 2, at 2 * 50 + 12 = 112 bytes from `corners`.
            // Copied with memcpy because a 50-byte stride leaves floats unaligned.
            std::memcpy(xyz, corners + (j / 3) * kStlFacet + (j % 3) * 12, 12);
            return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
        });
        // SIZE_MAX means that no corner was refused. Otherwise the result is taken as a corner
        // index and turned into a facet number counted from 1: corner 7 gives 7 / 3 + 1 = 3.
        if (refused != SIZE_MAX) {
            error = "facet " + std::to_string(refused / 3 + 1) +
                    ": a coordinate is not a finite number";
            return nullptr;
        }
    }
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

// Splits text at white space without copying: the tokens are views into the caller's bytes, which
// must outlive them.
class Tokens {
public:
    Tokens(const unsigned char* data, std::size_t size)
        : m_p(reinterpret_cast<const char*>(data)), m_pEnd(m_p + size) {}
    bool Next(std::string_view& token) {
        while (m_p < m_pEnd && std::isspace((unsigned char)*m_p)) {
            // Newlines are counted only when passed on the way to a token, so Line() gives the
            // line of the token last returned, which is what an error message needs.
            if (*m_p == '\n')
                ++m_nLine;
            ++m_p;
        }
        if (m_p == m_pEnd)
            return false;
        const char* start = m_p;
        while (m_p < m_pEnd && !std::isspace((unsigned char)*m_p))
            ++m_p;
        token = std::string_view(start, std::size_t(m_p - start));
        return true;
    }
    // Stops in front of the newline and leaves it for Next() to count.
    void SkipLine() {
        while (m_p < m_pEnd && *m_p != '\n')
            ++m_p;
    }
    int Line() const { return m_nLine; }

private:
    // Must stay declared before m_pEnd, whose initializer uses it.
    const char* m_p;
    const char* m_pEnd;
    int m_nLine = 1;
};

// Compares without regard to case; `word` itself must be given in lower case, as only the token is
// lowered.
bool IsWord(std::string_view token, const char* word) {
    const std::size_t n = std::strlen(word);
    if (token.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)token[i]) != word[i])
            return false;
    return true;
}

// Walks the text with a fixed grammar and gathers nine floats a facet; welding starts only once
// the whole text has proved sound, so a late error costs no weld.
std::shared_ptr<const QxPolygonList> ParseText(const unsigned char* data, std::size_t size,
                                               std::string& error) {
    Tokens in(data, size);
    std::string_view token;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(in.Line()) + ": " + what;
        return nullptr;
    };
    if (!in.Next(token) || !IsWord(token, "solid")) {
        error = "neither a binary STL nor a text STL beginning with \"solid\"";
        return nullptr;
    }
    // The rest of the line is the solid's name, which may hold any words, even "facet".
    in.SkipLine();
    std::vector<float> corners;
    auto expect = [&](const char* word) { return in.Next(token) && IsWord(token, word); };
    // Takes a token only if all of it is a number that fits a float: "1.5x" and "1e60" are
    // refused. std::from_chars ignores the locale but does not accept a leading plus, hence the
    // skip.
    auto number = [&](float& value) {
        if (!in.Next(token))
            return false;
        const char* first = token.data();
        if (*first == '+')
            ++first;
        const auto r = std::from_chars(first, token.data() + token.size(), value);
        return r.ec == std::errc() && r.ptr == token.data() + token.size();
    };
    for (;;) {
        if (!in.Next(token))
            return fail("the file ends without \"endsolid\"");
        if (IsWord(token, "endsolid")) {
            // Drops the name that may be repeated after "endsolid". The end of the text here is
            // the loop's only successful way out.
            in.SkipLine();
            // Several solids in one file make one model.
            if (!in.Next(token))
                break;
            if (!IsWord(token, "solid"))
                return fail("text after \"endsolid\"");
            in.SkipLine();
            continue;
        }
        if (!IsWord(token, "facet") || !expect("normal"))
            return fail("expected \"facet normal\"");
        // The stored normal is not used (faces face by their winding), so a
        // writer's "nan" there costs nothing.
        float n[3];
        if (!number(n[0]) || !number(n[1]) || !number(n[2]))
            return fail("a normal needs three numbers");
        if (!expect("outer") || !expect("loop"))
            return fail("expected \"outer loop\"");
        for (int c = 0; c < 3; ++c) {
            float v[3];
            if (!expect("vertex"))
                return fail("expected \"vertex\"");
            // std::from_chars also accepts "nan" and "inf", so parsing alone does not make a
            // coordinate usable.
            if (!number(v[0]) || !number(v[1]) || !number(v[2]) || !std::isfinite(v[0]) ||
                !std::isfinite(v[1]) || !std::isfinite(v[2]))
                return fail("a vertex needs three finite numbers");
            corners.insert(corners.end(), v, v + 3);
        }
        if (!expect("endloop") || !expect("endfacet"))
            return fail("expected \"endloop\" and \"endfacet\"");
        if (corners.size() / 9 >= kStlMaxFacets)
            return fail("the model has too many facets");
    }
    // A solid that is opened and closed with nothing between gets this far without an error.
    if (corners.empty()) {
        error = "the model has no facets";
        return nullptr;
    }
    const std::size_t facets = corners.size() / 9;
    std::vector<QxPolygonList::Triangle> triangles;
    std::vector<float> vertices;
    vertices.reserve(facets * 3 / 2 + 16);
    AdviseLargePages(vertices.data(), vertices.capacity() * sizeof(float));
    StreamWeld weld(facets, triangles, vertices);
    // The text's numbers were checked as they were read: no corner is refused.
    for (std::size_t at = 0; at < facets; at += kStlPieceFacets) {
        // Nine floats a facet, so corner j of the piece starts at float 3 * j: j = 4, the second
        // corner of the second facet, at 12.
        const float* piece = &corners[at * 9];
        weld.Add(std::min(kStlPieceFacets, facets - at), [piece](std::size_t j, float* xyz) {
            std::memcpy(xyz, piece + 3 * j, 12);
            return true;
        });
    }
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

// Size and modification time stand for the file's content. The weak pointer keeps no mesh alive,
// so an entry may outlast its mesh and then counts as a miss. Every use of `entries` needs
// `mutex`.
struct MeshCache {
    struct Entry {
        int64_t size;
        int64_t mtimeNs;
        std::weak_ptr<const QxPolygonList> mesh;
    };
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

// A function-local static is made on first use, and by one thread only if several arrive together.
MeshCache& Cache() {
    static MeshCache cache;
    return cache;
}

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: "a.b/c" has no extension, "a/c.STL"
    // gives "stl".
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}

// `size` bytes of the file at `offset`; false when fewer can be read (the
// file shrank under us, or a read failed).
bool ReadAt(int fd, unsigned char* to, std::size_t size, uint64_t offset) {
    // pread may return less than asked for, so the rest is fetched in further rounds; 0 means the
    // end of the file came too early. A `size` of 0 succeeds without reading.
    while (size > 0) {
        const ssize_t got = ::pread(fd, to, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        size -= std::size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// Keeps the reason a reader gives for a file it cannot read.
class ReasonNote : public QCModelFileReadCallback {
public:
    // The text is copied, and the last reason that is not empty wins.
    void ReadFailed(const char* why) override {
        if (why && *why)
            reason = why;
    }
    std::string reason;
};

} // namespace

bool IsModelFileExtension(const std::string& ext) {
    return ext == "stl" || HasPluginReader(ext);
}

std::string ModelFileExtension(const std::string& path) {
    return LowerExtension(path);
}

bool ReadWithPlugin(QxNode& model, const std::string& path, std::string& error) {
    const std::string ext = LowerExtension(path);
    // The reader lasts for this one call; a null one means that no plug-in could be had for the
    // extension.
    std::unique_ptr<QCModelFilePluginAPI> reader = MakePluginReader(ext);
    if (!reader) {
        error = "the reader of \"." + ext + "\" files cannot be loaded";
        return false;
    }
    ReasonNote note;
    if (!reader->Read(path.c_str(), &model, &note)) {
        // Gives either "path": reason or, when the reader named none, "path" cannot be read.
        error = "\"" + path + "\"" +
                (note.reason.empty() ? std::string(" cannot be read") : ": " + note.reason);
        return false;
    }
    return true;
}

std::shared_ptr<const QxPolygonList> ParseStl(const unsigned char* data, std::size_t size,
                                              std::string& error) {
    if (IsTextStl(data, size))
        return ParseText(data, size, error);
    // All bytes are in memory, so a piece is just a pointer into them and never null. ParseBinary
    // asks only for facets it has found to fit in `size`, so the count is not needed.
    const FacetSource facets = [data](uint64_t first, std::size_t) {
        return data + kStlHeader + first * kStlFacet;
    };
    return ParseBinary(data, size, facets, error);
}

std::shared_ptr<const QxPolygonList> ReadMeshFile(const std::string& path, std::string& error,
                                                  bool reread) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "\"" + path + "\" cannot be found";
        return nullptr;
    }
    // Whole nanoseconds, so that two writes within one second can still be told apart.
    const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    MeshCache& cache = Cache();
    {
        // The lock covers the lookup but not the reading, so a slow file holds up no other thread.
        // Two threads that miss together both read the file, and the entry stored last stays.
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.entries.find(path);
        // The pointer can have expired although size and time match; the file is then read again.
        if (!reread && it != cache.entries.end() && it->second.size == int64_t(info.st_size) &&
            it->second.mtimeNs == mtime)
            if (auto mesh = it->second.mesh.lock())
                return mesh;
    }
    if (LowerExtension(path) != "stl") {
        error = "\"" + path + "\" is not a model file";
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "\"" + path + "\" cannot be read";
        return nullptr;
    }
    // Closes the descriptor on every way out below, the early returns included.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    // Taken from the stat before the open; if the file has become shorter since, ReadAt fails and
    // no partial mesh is made.
    const std::size_t size = std::size_t(info.st_size);
    std::string reason;
    std::shared_ptr<const QxPolygonList> mesh;
    unsigned char head[kStlHeader + kStlKindWindow];
    const std::size_t headSize = std::min(size, sizeof head);
    if (!ReadAt(fd, head, headSize, 0)) {
        error = "\"" + path + "\" cannot be read";
        return nullptr;
    }
    if (IsTextStl(head, size)) {
        // Text is parsed from the whole file, read into memory left unfilled:
        // the file's bytes are written over it at once.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
        AdviseLargePages(bytes.get(), size);
        if (!ReadAt(fd, bytes.get(), size, 0)) {
            error = "\"" + path + "\" cannot be read";
            return nullptr;
        }
        mesh = ParseText(bytes.get(), size, reason);
    } else {
        // A binary file a piece at a time: its bytes are never held whole
        // beside the mesh being made of them.
        std::unique_ptr<unsigned char[]> piece(new unsigned char[kStlPieceFacets * kStlFacet]);
        // Every call overwrites the same buffer, so ParseBinary must be done with one piece before
        // it asks for the next.
        const FacetSource facets = [fd, &piece](uint64_t first, std::size_t count) {
            const bool read =
                ReadAt(fd, piece.get(), count * kStlFacet, kStlHeader + first * kStlFacet);
            return read ? static_cast<const unsigned char*>(piece.get()) : nullptr;
        };
        mesh = ParseBinary(head, size, facets, reason);
    }
    if (!mesh) {
        error = reason.empty() ? "\"" + path + "\" cannot be read" : "\"" + path + "\": " + reason;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Stored with the size and time seen before the reading, so a file that changes meanwhile does
    // not match its entry at the next stat. Failed reads never get here and leave an older entry
    // as it was.
    cache.entries[path] = {int64_t(info.st_size), mtime, mesh};
    return mesh;
}

} // namespace qxscene

// Looks only in the cache and never opens the file: null when the file is gone, has changed since
// it was read, or its mesh is no longer in use.
std::shared_ptr<const QxPolygonList> QxPolygonList::FindHeld(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    qxscene::MeshCache& cache = qxscene::Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.entries.find(path);
    if (it == cache.entries.end() || it->second.size != int64_t(info.st_size) ||
        it->second.mtimeNs != mtime)
        return nullptr;
    return it->second.mesh.lock();
}

std::shared_ptr<const QxPolygonList> QxPolygonList::ReadHeld(const std::string& path,
                                                             std::string& error) {
    return qxscene::ReadMeshFile(path, error);
}

namespace qxscene {

std::unique_ptr<QxNode> MakeModelNode(QxScene& scene, const std::string& path,
                                      const QxNodeData* data, std::string& error, bool reread) {
    if (path.empty()) {
        error = "no model file named";
        return nullptr;
    }
    if (!scene.MayLoad(path, error))
        return nullptr;
    // Plug-in files bypass the mesh cache and are read anew each time, so `reread` makes no
    // difference to them. The node is made first, without a mesh, for the reader to fill; if that
    // fails, the unique_ptr destroys it.
    if (HasPluginReader(LowerExtension(path))) {
        std::unique_ptr<QxNode> model = QxSceneEdit::MakeModel(scene, path, nullptr, data, true);
        if (!ReadWithPlugin(*model, path, error))
            return nullptr;
        return model;
    }
    // Here the mesh comes first, so no node is made for a file that cannot be read.
    std::shared_ptr<const QxPolygonList> mesh = ReadMeshFile(path, error, reread);
    if (!mesh)
        return nullptr;
    return QxSceneEdit::MakeModel(scene, path, std::move(mesh), data, true);
}

std::shared_ptr<const QxPolygonList> UnitCube() {
    // Built on the first call and kept by this pointer until the process ends.
    static const std::shared_ptr<const QxPolygonList> cube = [] {
        std::vector<float> v;
        // The bits of i are the coordinates: i = 5 (binary 101) is the corner (1, 0, 1).
        for (int i = 0; i < 8; ++i)
            v.insert(v.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
        // Quads wound outwards (corner bits: x 1, y 2, z 4).
        const std::vector<int32_t> faces = {0, 2, 3, 1, -1, 4, 5, 7, 6, -1, 0, 1, 5, 4, -1,
                                            2, 6, 7, 3, -1, 0, 4, 6, 2, -1, 1, 3, 7, 5, -1};
        // Each -1 ends a face. The first, 0 2 3 1, runs (0,0,0), (0,1,0), (1,1,0), (1,0,0); its
        // first two edges have the cross product (0, 0, -1), which points out of the cube at z =
        // 0.
        return QxPolygonList::FromPolygons(std::move(v), faces);
    }();
    return cube;
}

} // namespace qxscene
