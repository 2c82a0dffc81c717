#include "AmfDocument.h"

#include "_QxScene/QZip.h"

#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace amflink {
namespace {

// A zipped document is read into memory whole; an entry declared larger than
// this is refused instead of exhausting memory.
constexpr uint64_t kMaxAmfEntryBytes = uint64_t(4) << 30;

std::string AmfTrimmed(const char* text) {
    if (!text)
        return {};
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
        ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

bool ParseAmfNumber(const char* text, double& value) {
    const std::string t = AmfTrimmed(text);
    const char* begin = t.data();
    if (!t.empty() && t.front() == '+')
        ++begin;
    const auto result = std::from_chars(begin, t.data() + t.size(), value);
    return !t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size() &&
           std::isfinite(value);
}

bool ParseAmfIndex(const char* text, uint64_t& value) {
    const std::string t = AmfTrimmed(text);
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size();
}

// Millimetres per unit of the document; 0 for a unit the standard lacks.
double AmfUnitScale(const char* unit) {
    const std::string u = unit ? unit : "millimeter";
    if (u == "millimeter")
        return 1.0;
    if (u == "meter")
        return 1000.0;
    if (u == "inch")
        return 25.4;
    if (u == "feet")
        return 304.8;
    if (u == "micron")
        return 0.001;
    return 0.0;
}

class AmfParser {
public:
    explicit AmfParser(std::string& error) : m_Error(error) {}

    bool Parse(const tinyxml2::XMLElement* root, AmfDocument& document) {
        if (!root || std::strcmp(root->Name(), "amf") != 0)
            return Fail("the document is not AMF (no <amf> element)");
        m_dScale = AmfUnitScale(root->Attribute("unit"));
        if (m_dScale == 0.0)
            return Fail(std::string("unknown unit \"") + root->Attribute("unit") + "\"");
        if (!ReadMaterials(root))
            return false;
        for (auto* object = root->FirstChildElement("object"); object;
             object = object->NextSiblingElement("object")) {
            std::vector<AmfMesh> meshes;
            for (auto* mesh = object->FirstChildElement("mesh"); mesh;
                 mesh = mesh->NextSiblingElement("mesh")) {
                meshes.emplace_back();
                if (!ReadMesh(mesh, meshes.back()))
                    return false;
            }
            document.objects.push_back(std::move(meshes));
        }
        return true;
    }

private:
    bool Fail(std::string reason) {
        m_Error = std::move(reason);
        return false;
    }

    bool Where(const tinyxml2::XMLElement* element, const std::string& what) {
        return Fail(what + " (line " + std::to_string(element->GetLineNum()) + ")");
    }

    bool ReadMaterials(const tinyxml2::XMLElement* root) {
        for (auto* material = root->FirstChildElement("material"); material;
             material = material->NextSiblingElement("material")) {
            uint64_t id = 0;
            if (!ParseAmfIndex(material->Attribute("id"), id))
                return Where(material, "a material without a valid id");
            std::string name;
            for (auto* meta = material->FirstChildElement("metadata"); meta;
                 meta = meta->NextSiblingElement("metadata")) {
                const char* type = meta->Attribute("type");
                if (type && strcasecmp(type, "name") == 0) {
                    name = meta->GetText() ? meta->GetText() : "";
                    break;
                }
            }
            if (!m_Materials.emplace(id, name).second)
                return Where(material, "material id " + std::to_string(id) + " given twice");
        }
        return true;
    }

    bool ReadCoordinate(const tinyxml2::XMLElement* coordinates, const char* axis, float& out) {
        const auto* element = coordinates->FirstChildElement(axis);
        double value = 0;
        if (!element || !ParseAmfNumber(element->GetText(), value))
            return Where(coordinates, std::string("a vertex without a valid ") + axis);
        value *= m_dScale;
        if (!(std::fabs(value) <= 3.0e38))
            return Where(coordinates, "a coordinate out of range");
        out = float(value);
        return true;
    }

    bool ReadMesh(const tinyxml2::XMLElement* mesh, AmfMesh& out) {
        if (const auto* vertices = mesh->FirstChildElement("vertices")) {
            for (auto* vertex = vertices->FirstChildElement("vertex"); vertex;
                 vertex = vertex->NextSiblingElement("vertex")) {
                const auto* coordinates = vertex->FirstChildElement("coordinates");
                if (!coordinates)
                    return Where(vertex, "a vertex without coordinates");
                Point3f p{};
                if (!ReadCoordinate(coordinates, "x", p[0]) ||
                    !ReadCoordinate(coordinates, "y", p[1]) ||
                    !ReadCoordinate(coordinates, "z", p[2]))
                    return false;
                out.vertices.push_back(p);
            }
        }
        for (auto* volume = mesh->FirstChildElement("volume"); volume;
             volume = volume->NextSiblingElement("volume")) {
            out.volumes.emplace_back();
            if (!ReadVolume(volume, out.vertices.size(), out.volumes.back()))
                return false;
        }
        return true;
    }

    bool ReadVolume(const tinyxml2::XMLElement* volume, std::size_t vertexCount, AmfVolume& out) {
        if (const char* id = volume->Attribute("materialid")) {
            uint64_t value = 0;
            if (!ParseAmfIndex(id, value))
                return Where(volume, std::string("a material id \"") + id + "\" that is no number");
            out.hasMaterial = true;
            if (value == 0) {
                out.material = "[Void]";
            } else {
                const auto found = m_Materials.find(value);
                if (found == m_Materials.end())
                    return Where(volume, "a volume of the unknown material id " + AmfTrimmed(id));
                out.material = found->second;
            }
        }
        for (auto* triangle = volume->FirstChildElement("triangle"); triangle;
             triangle = triangle->NextSiblingElement("triangle")) {
            std::array<uint32_t, 3> corners{};
            static const char* const kCorners[3] = {"v1", "v2", "v3"};
            for (int i = 0; i < 3; ++i) {
                const auto* v = triangle->FirstChildElement(kCorners[i]);
                uint64_t index = 0;
                if (!v || !ParseAmfIndex(v->GetText(), index))
                    return Where(triangle,
                                 std::string("a triangle without a valid ") + kCorners[i]);
                if (index >= vertexCount)
                    return Where(triangle, "a triangle's vertex " + std::to_string(index) +
                                               " outside the mesh's " +
                                               std::to_string(vertexCount) + " vertices");
                corners[std::size_t(i)] = uint32_t(index);
            }
            out.triangles.push_back(corners);
        }
        if (out.triangles.empty())
            return Where(volume, "a volume without triangles");
        return true;
    }

    std::string& m_Error;
    double m_dScale = 1.0;
    std::map<uint64_t, std::string> m_Materials;
};

bool IsZipHead(const std::vector<char>& head) {
    return head.size() >= 4 && std::memcmp(head.data(), "PK\x03\x04", 4) == 0;
}

std::string AmfEntryFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithAmfExtension(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".amf") == 0;
}

bool ReadZippedAmf(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    QZip zip;
    std::vector<std::string> names;
    if (!zip.GetEntryNames(path.c_str(), names)) {
        error = zip.GetError();
        return false;
    }
    const std::string own = AmfEntryFileName(path);
    std::string chosen;
    std::size_t amfEntries = 0;
    for (const std::string& name : names) {
        if (strcasecmp(AmfEntryFileName(name).c_str(), own.c_str()) == 0 && chosen.empty())
            chosen = name;
    }
    if (chosen.empty()) {
        for (const std::string& name : names)
            if (EndsWithAmfExtension(name)) {
                ++amfEntries;
                chosen = name;
            }
        if (amfEntries != 1) {
            error = amfEntries == 0
                        ? "the archive holds no AMF document"
                        : "the archive holds several AMF documents and none named \"" + own + "\"";
            return false;
        }
    }
    if (!zip.bUnZipToBytes(path.c_str(), chosen.c_str(), bytes, kMaxAmfEntryBytes)) {
        error = zip.GetError();
        return false;
    }
    return true;
}

} // namespace

bool ParseAmf(const char* text, std::size_t size, AmfDocument& document, std::string& error) {
    document = {};
    // Whitespace kept as it stands: it only ever separates numbers here,
    // and collapsing it costs time on large meshes.
    tinyxml2::XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
    if (xml.Parse(text, size) != tinyxml2::XML_SUCCESS) {
        error = std::string("the XML is not well formed: ") +
                (xml.ErrorStr() ? xml.ErrorStr() : "unknown error");
        return false;
    }
    // AMF needs no document type; one that declares it may carry entity
    // tricks, which are refused rather than read literally.
    for (const tinyxml2::XMLNode* node = xml.FirstChild(); node; node = node->NextSibling())
        if (node->ToUnknown()) {
            error = "the document declares a document type (<!DOCTYPE>), which AMF does not use";
            return false;
        }
    AmfParser parser(error);
    if (!parser.Parse(xml.RootElement(), document)) {
        document = {};
        return false;
    }
    return true;
}

bool ReadAmfFile(const std::string& path, AmfDocument& document, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::vector<char> head(4);
    in.read(head.data(), 4);
    head.resize(std::size_t(in.gcount()));
    if (IsZipHead(head)) {
        std::vector<unsigned char> bytes;
        if (!ReadZippedAmf(path, bytes, error))
            return false;
        return ParseAmf(reinterpret_cast<const char*>(bytes.data()), bytes.size(), document, error);
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    std::string text(std::size_t(size), '\0');
    in.seekg(0);
    if (!in.read(text.data(), size)) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    return ParseAmf(text.data(), text.size(), document, error);
}

} // namespace amflink
