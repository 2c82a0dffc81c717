/*
 * Streams AMF text through Expat and builds the meshes while the elements go by. The start handler
 * classifies an element by its parent and pushes the result on a stack, the text handler collects
 * the few texts needed, and the end handler checks and stores the finished piece. Plain files are
 * fed in chunks, whereas a zipped document is unpacked into memory first; both then go through the
 * same reader. The text must be fed before the outcome is asked for, because XML faults outrank
 * failed checks and material names are looked up last.
 */
#include "AmfDocument.h"

#include "_QxScene/QZip.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

namespace amflink {
namespace {

// A zipped document is read into memory whole; an entry declared larger than
// this is refused instead of exhausting memory.
constexpr uint64_t kMaxAmfEntryBytes = uint64_t(4) << 30;
// Elements nested deeper than any AMF document needs are refused: nothing
// legitimate is lost and a hostile nesting stays cheap.
constexpr std::size_t kMaxAmfDepth = 500;
// Plain files are read and parsed in pieces of this size, so memory follows
// the mesh, not the text.
constexpr int kAmfReadChunk = 1 << 20;

std::string_view AmfTrimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Accepts a number only when it fills the whole trimmed text: " +1.5 " gives 1.5, while "1.5mm"
// and an empty text are refused. The plus sign is skipped by hand because std::from_chars does not
// take one, and the finite test refuses "inf" and "nan", which it does take.
bool ParseAmfNumber(std::string_view text, double& value) {
    const std::string_view t = AmfTrimmed(text);
    const char* begin = t.data();
    if (!t.empty() && t.front() == '+')
        ++begin;
    const auto result = std::from_chars(begin, t.data() + t.size(), value);
    return !t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size() &&
           std::isfinite(value);
}

// Takes plain decimal digits only, so "-1", "+1" and "1.0" are refused, and so is a number too
// large for 64 bits. It serves vertex indices and material ids alike.
bool ParseAmfIndex(std::string_view text, uint64_t& value) {
    const std::string_view t = AmfTrimmed(text);
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size();
}

// Millimetres per unit of the document; 0 for a unit the standard lacks.
double AmfUnitScale(const char* unit) {
    // A document without a unit counts as millimetres; the comparison is exact, so "Inch" is
    // unknown.
    const std::string_view u = unit ? unit : "millimeter";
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

// Expat passes names and values in turn and ends the list with a null, hence the steps of two.
// Null means that the attribute is absent, which callers keep apart from an empty value.
const char* AmfAttribute(const XML_Char** attributes, const char* name) {
    for (; attributes && attributes[0]; attributes += 2)
        if (std::strcmp(attributes[0], name) == 0)
            return attributes[1];
    return nullptr;
}

// The elements the reader keeps, by where they stand; everything else
// (colours, textures, edges, composites, constellations, metadata of
// objects) is walked over.
enum class AmfElement {
    // Marks an element to walk over; whatever stands inside it becomes Other as well, so a
    // "volume" below an unknown element is never taken for one of the mesh.
    Other,
    Amf,
    Material,
    MaterialName,
    Object,
    Mesh,
    Vertices,
    Vertex,
    Coordinates,
    // One of x, y and z; its text goes to the slot of that axis.
    Coordinate,
    Volume,
    Triangle,
    // One of v1, v2 and v3 of a triangle.
    Corner,
};

// Reads the document as the XML parser streams it: only the mesh itself is
// kept, never a tree of the text. The checks are those of the standard; a
// check that needs something later in the document (material ids, vertices
// listed after the volumes) is made when that has been read. The XML's own
// faults take precedence over the standard's checks, so after the first
// failed check the text is still parsed to its end.
class AmfStreamReader {
public:
    AmfStreamReader(AmfDocument& document, std::string& error)
        : m_Document(document), m_Error(error), m_Parser(XML_ParserCreate(nullptr)) {
        // OnStart refuses to push beyond kMaxAmfDepth, so the stack never has to grow after this.
        m_Stack.reserve(kMaxAmfDepth + 1);
        if (!m_Parser)
            return;
        // The handlers are static functions and get back to the reader through this pointer.
        XML_SetUserData(m_Parser, this);
        XML_SetElementHandler(m_Parser, &AmfStreamReader::OnStart, &AmfStreamReader::OnEnd);
        XML_SetCharacterDataHandler(m_Parser, &AmfStreamReader::OnText);
        XML_SetStartDoctypeDeclHandler(m_Parser, &AmfStreamReader::OnDoctype);
    }
    ~AmfStreamReader() {
        if (m_Parser)
            XML_ParserFree(m_Parser);
    }
    // The parser holds this object's address and has one owner; a copy would send events to the
    // wrong reader and free the parser twice.
    AmfStreamReader(const AmfStreamReader&) = delete;
    AmfStreamReader& operator=(const AmfStreamReader&) = delete;

    // One piece of the text; `last` for the final one. False when the parse
    // has failed (the reason is given by Finish).
    bool Feed(const char* text, std::size_t size, bool last) {
        if (!m_Parser)
            return false;
        // The body runs once even for an empty text, so that Expat still hears of the end and can
        // report a document without elements.
        do {
            const int piece = int(std::min<std::size_t>(size, kAmfReadChunk));
            // Only the piece that uses up the text is marked final. With `last` set, 2.5 MiB go in
            // as 1 MiB, 1 MiB and 0.5 MiB, and only the third ends the document.
            if (!Accepted(XML_Parse(m_Parser, text, piece, last && std::size_t(piece) == size)))
                return false;
            text += piece;
            size -= std::size_t(piece);
        } while (size > 0);
        return true;
    }

    // Reads the file at `file` to its end in pieces of at most `chunk`
    // bytes (a small file's size and one: a piece of the full size for
    // every small file cost more than its parse).
    bool FeedFile(std::FILE* file, const std::string& path, int chunk) {
        if (!m_Parser)
            return false;
        for (;;) {
            // Reading straight into Expat's own buffer saves a copy of each chunk. The buffer must
            // be asked for anew before each read, since XML_ParseBuffer consumes it.
            void* buffer = XML_GetBuffer(m_Parser, chunk);
            if (!buffer)
                return Accepted(XML_STATUS_ERROR);
            const std::size_t got = std::fread(buffer, 1, std::size_t(chunk), file);
            if (std::ferror(file)) {
                m_sXmlError = "cannot read \"" + path + "\"";
                return false;
            }
            // The end of the file shows as a read of zero bytes, and that empty piece closes the
            // document. A read error also gives a short count, which is why it is tested first.
            const bool last = got == 0;
            if (!Accepted(XML_ParseBuffer(m_Parser, int(got), last)))
                return false;
            if (last)
                return true;
        }
    }

    // The outcome once the text is fed: the XML's fault, else the first
    // failed check, else the checks that waited for the whole document.
    bool Finish() {
        if (!m_Parser)
            return Fail("cannot start the XML parser");
        if (!m_sXmlError.empty()) {
            m_Error = m_sXmlError;
            return false;
        }
        if (m_bFailed)
            return false;
        if (!m_bSawRoot)
            return Fail("the XML is not well formed: no element found");
        // Runs only after a clean parse with no failed check, so the pending entries and the
        // material list are complete.
        return ResolveMaterials();
    }

private:
    // A volume's material id, looked up once the whole document (materials
    // may follow the objects) is read.
    struct PendingMaterial {
        // Positions instead of a pointer, because the vectors of objects, meshes and volumes may
        // move their contents as they grow.
        std::size_t object, mesh, volume;
        uint64_t id;
        std::string idText;
        unsigned long line;
    };

    bool Accepted(XML_Status status) {
        if (status == XML_STATUS_OK)
            return true;
        // A reason set by Stop is kept; Expat itself would only report that the parse was aborted.
        if (m_sXmlError.empty())
            m_sXmlError = std::string("the XML is not well formed: ") +
                          XML_ErrorString(XML_GetErrorCode(m_Parser)) + " (line " +
                          std::to_string(XML_GetCurrentLineNumber(m_Parser)) + ")";
        return false;
    }

    // Keeps the first reason and ignores later ones. Clearing the text target matters because
    // parsing goes on after a failure, and the remaining text must not be collected. The constant
    // false lets callers return the result directly.
    bool Fail(std::string reason) {
        if (!m_bFailed)
            m_Error = std::move(reason);
        m_bFailed = true;
        m_pText = nullptr;
        return false;
    }

    bool Where(unsigned long line, const std::string& what) {
        return Fail(what + " (line " + std::to_string(line) + ")");
    }

    unsigned long Line() const { return XML_GetCurrentLineNumber(m_Parser); }

    // The XML fault that ends the parse at once.
    void Stop(std::string reason) {
        // Must be set before the parser is stopped, because Accepted then sees the error status
        // and would otherwise fill in a general message.
        if (m_sXmlError.empty())
            m_sXmlError = std::move(reason);
        XML_StopParser(m_Parser, XML_FALSE);
    }

    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        // AMF needs no document type; one that declares it may carry entity
        // tricks, which are refused rather than read.
        static_cast<AmfStreamReader*>(self)->Stop(
            "the document declares a document type (<!DOCTYPE>), which AMF does not use");
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto* reader = static_cast<AmfStreamReader*>(self);
        // Tested before the push, so 500 open elements are accepted and the next one inside them
        // ends the parse.
        if (reader->m_Stack.size() >= kMaxAmfDepth) {
            reader->Stop("the XML is not well formed: elements nested deeper than " +
                         std::to_string(kMaxAmfDepth) + " (line " + std::to_string(reader->Line()) +
                         ")");
            return;
        }
        const AmfElement parent =
            reader->m_Stack.empty() ? AmfElement::Other : reader->m_Stack.back();
        AmfElement element = AmfElement::Other;
        if (reader->m_Stack.empty())
            element = reader->StartRoot(name, attributes);
        else if (!reader->m_bFailed && parent != AmfElement::Other)
            element = reader->StartChild(parent, name, attributes);
        // Every accepted element is pushed, also one to be skipped or one that has just failed a
        // check, so that OnEnd can pop exactly one entry per closing tag.
        reader->m_Stack.push_back(element);
    }

    static void XMLCALL OnEnd(void* self, const XML_Char*) {
        auto* reader = static_cast<AmfStreamReader*>(self);
        const AmfElement element = reader->m_Stack.back();
        reader->m_Stack.pop_back();
        // After a failure the elements that were open still close here with their kind, but must
        // not be evaluated, as their data may be incomplete.
        if (!reader->m_bFailed && element != AmfElement::Other)
            reader->End(element);
    }

    static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
        auto* reader = static_cast<AmfStreamReader*>(self);
        // Expat may deliver one text in several calls, so the pieces are appended. The depth test
        // leaves out the text of nested elements: "<x>1<b>2</b>3</x>" gives "13".
        if (reader->m_pText && !reader->m_Stack.empty() &&
            reader->m_Stack.size() == reader->m_nTextDepth)
            reader->m_pText->append(text, std::size_t(length));
    }

    AmfElement StartRoot(const XML_Char* name, const XML_Char** attributes) {
        m_bSawRoot = true;
        if (std::strcmp(name, "amf") != 0) {
            Fail("the document is not AMF (no <amf> element)");
            return AmfElement::Other;
        }
        const char* unit = AmfAttribute(attributes, "unit");
        m_dScale = AmfUnitScale(unit);
        if (m_dScale == 0.0) {
            // A missing unit never gets here, as it counts as millimetres, so `unit` is not null.
            Fail(std::string("unknown unit \"") + unit + "\"");
            return AmfElement::Other;
        }
        return AmfElement::Amf;
    }

    // Captures the text directly inside the element about to be pushed.
    void CaptureText(std::string& into) {
        // The targets are reused from one triangle or vertex to the next; without clearing, the
        // digits of the last one would stay in front.
        into.clear();
        m_pText = &into;
        // The element is pushed only after StartChild returns, hence the one added to the present
        // depth.
        m_nTextDepth = m_Stack.size() + 1;
    }

    // Decides what an element means from its parent alone and prepares the state its end will
    // need. A name that is not expected under that parent, or a repeat of one that may count once,
    // falls through to Other and is skipped with its contents.
    AmfElement StartChild(AmfElement parent, std::string_view name, const XML_Char** attributes) {
        switch (parent) {
        case AmfElement::Amf:
            if (name == "material")
                return StartMaterial(attributes);
            if (name == "object") {
                m_Document.objects.emplace_back();
                return AmfElement::Object;
            }
            break;
        case AmfElement::Material: {
            const char* type = AmfAttribute(attributes, "type");
            // The first metadata of type "name" gives the material its name; later ones are
            // skipped. A material without any keeps an empty name.
            if (name == "metadata" && !m_bMaterialNamed && type && strcasecmp(type, "name") == 0) {
                m_bMaterialNamed = true;
                CaptureText(m_pMaterial->second);
                return AmfElement::MaterialName;
            }
            break;
        }
        case AmfElement::Object:
            if (name == "mesh") {
                m_Document.objects.back().emplace_back();
                // Taken anew for each mesh, since adding objects or meshes can move the earlier
                // ones. It stays good until the mesh ends, because no mesh is opened inside
                // another.
                m_pMesh = &m_Document.objects.back().back();
                m_bVerticesRead = false;
                m_bVerticesDone = false;
                // The vertex state belongs to one mesh; a leftover "done" flag would make the next
                // mesh's early triangles be checked against vertices not yet read.
                m_nDeferredIndex = 0;
                m_bDeferred = false;
                return AmfElement::Mesh;
            }
            break;
        case AmfElement::Mesh:
            // Only the first list of vertices counts, so the vertex count is final once that list
            // has closed.
            if (name == "vertices" && !m_bVerticesRead) {
                m_bVerticesRead = true;
                return AmfElement::Vertices;
            }
            if (name == "volume")
                return StartVolume(attributes);
            break;
        case AmfElement::Vertices:
            if (name == "vertex") {
                m_nElementLine = Line();
                m_bCoordinatesRead = false;
                return AmfElement::Vertex;
            }
            break;
        case AmfElement::Vertex:
            if (name == "coordinates" && !m_bCoordinatesRead) {
                m_bCoordinatesRead = true;
                m_nCoordinatesLine = Line();
                // The same flags and texts serve coordinates and triangles, which is possible
                // because neither can stand inside the other. They are reset at each start so that
                // a missing value is noticed.
                m_Seen = {};
                return AmfElement::Coordinates;
            }
            break;
        case AmfElement::Coordinates:
        case AmfElement::Triangle: {
            const int slot = SlotOf(parent, name);
            // The first value of a slot wins; a second "x" or "v1" is skipped without an error.
            if (slot >= 0 && !m_Seen[std::size_t(slot)]) {
                m_Seen[std::size_t(slot)] = true;
                CaptureText(m_Texts[std::size_t(slot)]);
                return parent == AmfElement::Coordinates ? AmfElement::Coordinate
                                                         : AmfElement::Corner;
            }
            break;
        }
        case AmfElement::Volume:
            if (name == "triangle") {
                m_nElementLine = Line();
                m_Seen = {};
                return AmfElement::Triangle;
            }
            break;
        default:
            break;
        }
        return AmfElement::Other;
    }

    // Maps x, y, z and v1, v2, v3 to the slots 0, 1 and 2, each set only under its own parent; -1
    // stands for any other name.
    static int SlotOf(AmfElement parent, std::string_view name) {
        if (name.size() == 1 && parent == AmfElement::Coordinates && name[0] >= 'x' &&
            name[0] <= 'z')
            return name[0] - 'x';
        if (name.size() == 2 && parent == AmfElement::Triangle && name[0] == 'v' &&
            name[1] >= '1' && name[1] <= '3')
            return name[1] - '1';
        return -1;
    }

    AmfElement StartMaterial(const XML_Char** attributes) {
        uint64_t id = 0;
        const char* idText = AmfAttribute(attributes, "id");
        if (!idText || !ParseAmfIndex(idText, id)) {
            Where(Line(), "a material without a valid id");
            return AmfElement::Other;
        }
        // The key is the parsed number, not its text, so the ids "7" and "07" clash.
        const auto [at, added] = m_Materials.emplace(id, std::string());
        if (!added) {
            Where(Line(), "material id " + std::to_string(id) + " given twice");
            return AmfElement::Other;
        }
        // Entries of a std::map keep their address when others are added, so the name can be
        // written through this pointer later.
        m_pMaterial = &*at;
        m_bMaterialNamed = false;
        return AmfElement::Material;
    }

    AmfElement StartVolume(const XML_Char** attributes) {
        // Added before the attributes are checked, so that triangles and the pending entry can
        // refer to the last volume of the mesh.
        m_pMesh->volumes.emplace_back();
        m_nVolumeLine = Line();
        if (const char* id = AmfAttribute(attributes, "materialid")) {
            uint64_t value = 0;
            if (!ParseAmfIndex(id, value)) {
                Where(m_nVolumeLine, std::string("a material id \"") + id + "\" that is no number");
                return AmfElement::Other;
            }
            m_pMesh->volumes.back().hasMaterial = true;
            // Id 0 is settled at once and never looked up among the materials of the document.
            if (value == 0)
                m_pMesh->volumes.back().material = "[Void]";
            else
                m_PendingMaterials.push_back({m_Document.objects.size() - 1,
                                              m_Document.objects.back().size() - 1,
                                              m_pMesh->volumes.size() - 1, value,
                                              std::string(AmfTrimmed(id)), m_nVolumeLine});
        }
        return AmfElement::Volume;
    }

    // Stores or checks what the closing element has gathered. Called only while no check has
    // failed, so an inner element's failure keeps the outer one from being stored.
    void End(AmfElement element) {
        switch (element) {
        case AmfElement::MaterialName:
        case AmfElement::Coordinate:
        case AmfElement::Corner:
            m_pText = nullptr;
            break;
        case AmfElement::Vertices:
            m_bVerticesDone = true;
            break;
        case AmfElement::Coordinates:
            EndCoordinates();
            break;
        case AmfElement::Vertex:
            if (!m_bCoordinatesRead)
                Where(m_nElementLine, "a vertex without coordinates");
            else
                m_pMesh->vertices.push_back(m_Vertex);
            break;
        case AmfElement::Triangle:
            EndTriangle();
            break;
        case AmfElement::Volume:
            EndVolume();
            break;
        case AmfElement::Mesh:
            EndMesh();
            break;
        default:
            break;
        }
    }

    // Turns the three collected texts into the scaled vertex; the closing vertex element then adds
    // it to the mesh. A "2" in a document in inches becomes 50.8.
    void EndCoordinates() {
        static const char* const kAxes[3] = {"x", "y", "z"};
        for (std::size_t i = 0; i < 3; ++i) {
            double value = 0;
            if (!m_Seen[i] || !ParseAmfNumber(m_Texts[i], value)) {
                Where(m_nCoordinatesLine, std::string("a vertex without a valid ") + kAxes[i]);
                return;
            }
            value *= m_dScale;
            // The limit lies just below the largest float, so the conversion cannot give infinity.
            // It is applied after scaling: 1e36 in metres is 1e39 millimetres and is refused. The
            // negated form would also refuse a NaN.
            if (!(std::fabs(value) <= 3.0e38)) {
                Where(m_nCoordinatesLine, "a coordinate out of range");
                return;
            }
            m_Vertex[i] = float(value);
        }
    }

    void EndTriangle() {
        static const char* const kCorners[3] = {"v1", "v2", "v3"};
        std::array<uint32_t, 3> corners{};
        const std::size_t vertexCount = m_pMesh->vertices.size();
        for (std::size_t i = 0; i < 3; ++i) {
            uint64_t index = 0;
            if (!m_Seen[i] || !ParseAmfIndex(m_Texts[i], index)) {
                Where(m_nElementLine, std::string("a triangle without a valid ") + kCorners[i]);
                return;
            }
            // With the vertices known, the index is checked at once. Before that only its fit into
            // 32 bits can be checked, so that the cast below loses nothing.
            if (m_bVerticesDone ? index >= vertexCount : index > UINT32_MAX) {
                Where(m_nElementLine, OutsideText(index, vertexCount));
                return;
            }
            // The largest early index is enough to judge them all. The flag is needed besides the
            // number, because an index of 0 is not greater than the initial 0 and would go
            // unnoticed in a mesh without vertices.
            if (!m_bVerticesDone && (!m_bDeferred || index > m_nDeferredIndex)) {
                // The vertices come later in this mesh: checked at its end.
                m_bDeferred = true;
                m_nDeferredIndex = index;
                m_nDeferredLine = m_nElementLine;
            }
            corners[i] = uint32_t(index);
        }
        m_pMesh->volumes.back().triangles.push_back(corners);
    }

    static std::string OutsideText(uint64_t index, std::size_t vertexCount) {
        return "a triangle's vertex " + std::to_string(index) + " outside the mesh's " +
               std::to_string(vertexCount) + " vertices";
    }

    // Makes sure that each volume of an accepted document has at least one triangle.
    void EndVolume() {
        AmfVolume& volume = m_pMesh->volumes.back();
        if (volume.triangles.empty())
            Where(m_nVolumeLine, "a volume without triangles");
    }

    // Settles the early triangles: if their largest index is 5 and the mesh has 4 vertices, the
    // document is refused with the line of the triangle that named 5.
    void EndMesh() {
        if (m_bDeferred && m_nDeferredIndex >= m_pMesh->vertices.size())
            Where(m_nDeferredLine, OutsideText(m_nDeferredIndex, m_pMesh->vertices.size()));
    }

    // Replaces each pending id by the material's name. The first unknown id, in the order of the
    // volumes, ends the search and is reported with its text as written.
    bool ResolveMaterials() {
        for (const PendingMaterial& pending : m_PendingMaterials) {
            const auto found = m_Materials.find(pending.id);
            if (found == m_Materials.end())
                return Where(pending.line, "a volume of the unknown material id " + pending.idText);
            m_Document.objects[pending.object][pending.mesh].volumes[pending.volume].material =
                found->second;
        }
        return true;
    }

    AmfDocument& m_Document;
    // Belongs to the caller, like the document, so both must outlive the reader.
    std::string& m_Error;
    XML_Parser m_Parser;
    // Kept apart from m_Error so that Finish can let an XML fault replace an earlier failed check.
    std::string m_sXmlError;
    bool m_bFailed = false;
    bool m_bSawRoot = false;
    // The kinds of the open elements, the root first; its size is also the current depth.
    std::vector<AmfElement> m_Stack;
    double m_dScale = 1.0;
    std::map<uint64_t, std::string> m_Materials;
    std::pair<const uint64_t, std::string>* m_pMaterial = nullptr;
    bool m_bMaterialNamed = false;
    std::vector<PendingMaterial> m_PendingMaterials;
    AmfMesh* m_pMesh = nullptr;
    bool m_bVerticesRead = false;
    bool m_bVerticesDone = false;
    bool m_bDeferred = false;
    uint64_t m_nDeferredIndex = 0;
    unsigned long m_nDeferredLine = 0;
    unsigned long m_nElementLine = 0;
    unsigned long m_nCoordinatesLine = 0;
    unsigned long m_nVolumeLine = 0;
    bool m_bCoordinatesRead = false;
    std::array<bool, 3> m_Seen{};
    std::array<std::string, 3> m_Texts;
    Point3f m_Vertex{};
    // Where text is being collected, or null when it is to be ignored.
    std::string* m_pText = nullptr;
    std::size_t m_nTextDepth = 0;
};

bool IsZipHead(const std::vector<char>& head) {
    // The length comes first, since the head of a very short file holds fewer than four bytes.
    return head.size() >= 4 && std::memcmp(head.data(), "PK\x03\x04", 4) == 0;
}

// Cuts at either kind of slash, since entry names in an archive may use both: "parts/house.amf"
// gives "house.amf".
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
        // The folder inside the archive and the case of the letters do not matter, and the first
        // match wins: for "house.amf" the entry "3D/HOUSE.AMF" is taken.
        if (strcasecmp(AmfEntryFileName(name).c_str(), own.c_str()) == 0 && chosen.empty())
            chosen = name;
    }
    // Without an entry of the archive's name, exactly one ".amf" entry must exist; with two the
    // choice would be arbitrary, so it is an error.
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

// The result of Feed can be left aside, because the reader remembers a fault and Finish reports
// it. On failure the document is emptied, so the caller never sees part of a mesh.
bool ParseAmf(const char* text, std::size_t size, AmfDocument& document, std::string& error) {
    document = {};
    AmfStreamReader reader(document, error);
    reader.Feed(text, size, true);
    if (!reader.Finish()) {
        document = {};
        return false;
    }
    return true;
}

bool ReadAmfFile(const std::string& path, AmfDocument& document, std::string& error) {
    document = {};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::vector<char> head(4);
    // Shrinks the head to what was really read; an empty file leaves it empty and later fails as
    // XML.
    head.resize(std::fread(head.data(), 1, 4, file.get()));
    if (IsZipHead(head)) {
        std::vector<unsigned char> bytes;
        if (!ReadZippedAmf(path, bytes, error))
            return false;
        return ParseAmf(reinterpret_cast<const char*>(bytes.data()), bytes.size(), document, error);
    }
    AmfStreamReader reader(document, error);
    // A failed piece leaves its reason with the reader; Finish gives it.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // For a 300-byte file the chunk is 301 bytes, so one read takes the rest and the next finds
    // the end. The minimum is taken before the cast, so a huge file size cannot overflow the int.
    const int chunk = ec ? kAmfReadChunk : int(std::min<std::uintmax_t>(kAmfReadChunk, size + 1));
    // The four bytes of the head are already gone from the file, so they are fed first; reading
    // then goes on behind them without a rewind.
    if (reader.Feed(head.data(), head.size(), false))
        reader.FeedFile(file.get(), path, chunk);
    if (!reader.Finish()) {
        document = {};
        return false;
    }
    return true;
}

} // namespace amflink
