#include "MeshFiles.h"

#include "CornerWeld.h"
#include "ReaderPlugins.h"
#include "SceneEdit.h"
#include "qxscene/QxLargePages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace qxscene {

namespace {

constexpr std::size_t kStlHeader = 84;
constexpr std::size_t kStlFacet = 50;
constexpr std::size_t kStlKindWindow = 128;
// Vertex indices are 32-bit: three corners a facet must fit.
constexpr uint64_t kStlMaxFacets = (uint64_t(INT32_MAX) / 3) - 1;

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The mesh of `facets` facets whose corners `corner` gives; null with the
// first corner refused.
template <class Corner>
std::shared_ptr<const QxPolygonList> WeldedMesh(std::size_t facets, Corner corner,
                                                std::size_t& refused) {
    std::vector<QxPolygonList::Triangle> triangles;
    std::vector<float> vertices;
    // Closed meshes have about half as many vertices as facets.
    vertices.reserve(facets * 3 / 2 + 16);
    AdviseLargePages(vertices.data(), vertices.capacity() * sizeof(float));
    refused = WeldCorners(facets, corner, triangles, vertices);
    if (refused != SIZE_MAX)
        return nullptr;
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

bool IsTextStl(const unsigned char* data, std::size_t size) {
    if (size >= kStlHeader && size == kStlHeader + kStlFacet * uint64_t(ReadU32(data + 80)))
        return false;
    if (size <= kStlHeader)
        return true;
    const std::size_t end = std::min(size, kStlHeader + kStlKindWindow);
    for (std::size_t i = kStlHeader; i < end; ++i)
        if (data[i] > 0x7F)
            return false;
    return true;
}

std::shared_ptr<const QxPolygonList> ParseBinary(const unsigned char* data, std::size_t size,
                                                 std::string& error) {
    if (size < kStlHeader) {
        error = "the file is too short for a binary STL header";
        return nullptr;
    }
    const uint64_t whole = (size - kStlHeader) / kStlFacet;
    const uint64_t declared = ReadU32(data + 80);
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
        uint64_t present = whole;
        const unsigned char* facets = data + kStlHeader;
        while (present > declared &&
               std::all_of(facets + (present - 1) * kStlFacet, facets + present * kStlFacet,
                           [](unsigned char b) { return b == 0; }))
            --present;
        count = present;
    }
    if (count == 0) {
        error = "the binary STL holds no facet";
        return nullptr;
    }
    if (count > kStlMaxFacets) {
        error = "the model has too many facets";
        return nullptr;
    }
    const unsigned char* facets = data + kStlHeader + 12;
    std::size_t refused;
    auto mesh = WeldedMesh(
        count,
        [facets](std::size_t i, float* xyz) {
            std::memcpy(xyz, facets + (i / 3) * kStlFacet + (i % 3) * 12, 12);
            return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
        },
        refused);
    if (!mesh)
        error =
            "facet " + std::to_string(refused / 3 + 1) + ": a coordinate is not a finite number";
    return mesh;
}

class Tokens {
public:
    Tokens(const unsigned char* data, std::size_t size)
        : m_p(reinterpret_cast<const char*>(data)), m_pEnd(m_p + size) {}
    bool Next(std::string_view& token) {
        while (m_p < m_pEnd && std::isspace((unsigned char)*m_p)) {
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
    void SkipLine() {
        while (m_p < m_pEnd && *m_p != '\n')
            ++m_p;
    }
    int Line() const { return m_nLine; }

private:
    const char* m_p;
    const char* m_pEnd;
    int m_nLine = 1;
};

bool IsWord(std::string_view token, const char* word) {
    const std::size_t n = std::strlen(word);
    if (token.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)token[i]) != word[i])
            return false;
    return true;
}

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
    in.SkipLine();
    std::vector<float> corners;
    auto expect = [&](const char* word) { return in.Next(token) && IsWord(token, word); };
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
    if (corners.empty()) {
        error = "the model has no facets";
        return nullptr;
    }
    std::size_t refused; // the text's numbers were checked as they were read
    return WeldedMesh(
        corners.size() / 9,
        [&corners](std::size_t i, float* xyz) {
            std::memcpy(xyz, &corners[3 * i], 12);
            return true;
        },
        refused);
}

struct MeshCache {
    struct Entry {
        int64_t size;
        int64_t mtimeNs;
        std::weak_ptr<const QxPolygonList> mesh;
    };
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

MeshCache& Cache() {
    static MeshCache cache;
    return cache;
}

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}

} // namespace

bool IsModelFileExtension(const std::string& ext) {
    return ext == "stl" || HasPluginReader(ext);
}

std::string ModelFileExtension(const std::string& path) {
    return LowerExtension(path);
}

bool ReadWithPlugin(QxNode& model, const std::string& path, std::string& error) {
    const std::string ext = LowerExtension(path);
    std::unique_ptr<QCModelFilePluginAPI> reader = MakePluginReader(ext);
    if (!reader) {
        error = "the reader of \"." + ext + "\" files cannot be loaded";
        return false;
    }
    QCModelFileReadCallback quiet;
    if (!reader->Read(path.c_str(), &model, &quiet)) {
        error = "\"" + path + "\" cannot be read";
        return false;
    }
    return true;
}

std::shared_ptr<const QxPolygonList> ParseStl(const unsigned char* data, std::size_t size,
                                              std::string& error) {
    return IsTextStl(data, size) ? ParseText(data, size, error) : ParseBinary(data, size, error);
}

std::shared_ptr<const QxPolygonList> ReadMeshFile(const std::string& path, std::string& error,
                                                  bool reread) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "\"" + path + "\" cannot be found";
        return nullptr;
    }
    const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    MeshCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.entries.find(path);
        if (!reread && it != cache.entries.end() && it->second.size == int64_t(info.st_size) &&
            it->second.mtimeNs == mtime)
            if (auto mesh = it->second.mesh.lock())
                return mesh;
    }
    if (LowerExtension(path) != "stl") {
        error = "\"" + path + "\" is not a model file";
        return nullptr;
    }
    // Read into memory left unfilled: the file's bytes are written over it
    // at once, and a large model spares a pass over it.
    std::ifstream file(path, std::ios::binary);
    const std::size_t size = std::size_t(info.st_size);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
    AdviseLargePages(bytes.get(), size);
    if (!file || !file.read(reinterpret_cast<char*>(bytes.get()), std::streamsize(size))) {
        error = "\"" + path + "\" cannot be read";
        return nullptr;
    }
    std::string reason;
    std::shared_ptr<const QxPolygonList> mesh = ParseStl(bytes.get(), size, reason);
    if (!mesh) {
        error = "\"" + path + "\": " + reason;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries[path] = {int64_t(info.st_size), mtime, mesh};
    return mesh;
}

} // namespace qxscene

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

namespace qxscene {

std::unique_ptr<QxNode> MakeModelNode(QxScene& scene, const std::string& path,
                                      const QxNodeData* data, std::string& error, bool reread) {
    if (path.empty()) {
        error = "no model file named";
        return nullptr;
    }
    if (!scene.MayLoad(path, error))
        return nullptr;
    if (HasPluginReader(LowerExtension(path))) {
        std::unique_ptr<QxNode> model = QxSceneEdit::MakeModel(scene, path, nullptr, data, true);
        if (!ReadWithPlugin(*model, path, error))
            return nullptr;
        return model;
    }
    std::shared_ptr<const QxPolygonList> mesh = ReadMeshFile(path, error, reread);
    if (!mesh)
        return nullptr;
    return QxSceneEdit::MakeModel(scene, path, std::move(mesh), data, true);
}

std::shared_ptr<const QxPolygonList> UnitCube() {
    static const std::shared_ptr<const QxPolygonList> cube = [] {
        std::vector<float> v;
        for (int i = 0; i < 8; ++i)
            v.insert(v.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
        // Quads wound outwards (corner bits: x 1, y 2, z 4).
        const std::vector<int32_t> faces = {0, 2, 3, 1, -1, 4, 5, 7, 6, -1, 0, 1, 5, 4, -1,
                                            2, 6, 7, 3, -1, 0, 4, 6, 2, -1, 1, 3, 7, 5, -1};
        return QxPolygonList::FromPolygons(std::move(v), faces);
    }();
    return cube;
}

} // namespace qxscene
