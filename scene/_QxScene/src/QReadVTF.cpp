/*
 * Turns a tray file into a node tree and a set of scene attributes. ReadFile opens the source,
 * checks the fixed header, which tells the binary form from the other, and runs a Reader over the
 * chunks that follow. The Reader takes one chunk header at a time and rebuilds the nesting from
 * the parent id each header carries. Attribute loops read one header too far and hand it back for
 * the main loop. The first failure ends the read and discards the partial tree, so the caller gets
 * a whole tree or none.
 */
#include "_QxScene/QReadVTF.h"

#include "_QxScene/QUnZipFile.h"

#include "PathFunctions.h"
#include "VTFChunk.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Groups nested deeper than this are refused: no tray needs them, and every
// walk of the tree (destroying it, writing it, packing it) recurses per level.
constexpr std::size_t kMaxNesting = 256;
// Attributes of one node, and scene attributes of the tray: a tray holds a
// few dozen of each; a file that gives more is refused rather than held.
constexpr std::size_t kMaxAttributes = 65536;

// The model file of a node: the path as written, resolved against the tray
// folder when relative; else the file of the same name in the tray folder;
// else the node's original path when that file exists; else the text as
// written. Paths written on other systems ("\", drive letters) are read with
// "/" and fall back on the name in the tray folder.
std::string FindModelFile(const std::string& written, const std::string& trayFolder,
                          const std::string& orgFname) {
    // Without this return, joining an empty name to the tray folder would give the folder itself,
    // which exists and would pass for the model file.
    if (written.empty())
        return {};
    const std::string text = ToSlashes(written);
    const std::string resolved = ResolvePath(text, trayFolder.c_str());
    if (FileExists(resolved))
        return resolved;
    // For "D:\m\a.stl" the text is "D:/m/a.stl", which ResolvePath leaves alone because of its
    // drive; when that does not exist, "a.stl" is tried beside the tray.
    const std::string inTrayFolder = JoinPath(trayFolder, GetFileNameExt(text));
    if (FileExists(inTrayFolder))
        return inTrayFolder;
    const std::string original = ToSlashes(orgFname);
    if (!original.empty() && FileExists(original))
        return original;
    // No file was found, but the node keeps the name it was written with.
    return text;
}

// State of a single read: the input, one header of lookahead and the first error. The attributes
// go straight into the caller's profile, so on failure that profile may be partly filled.
class Reader {
public:
    Reader(QFileBase& file, bool binary, int64_t size, QiProfile& attributes)
        : m_In(file, binary, size), m_Attributes(attributes) {}

    std::unique_ptr<QxNode_> Read(const std::string& path, std::string& error);

private:
    bool Next(VTFChunkHeader& h);
    // One slot is enough, since a header is handed back only right after Next has emptied the
    // slot.
    void Keep(const VTFChunkHeader& h) { m_Pending = h, m_bPending = true; }
    bool ReadChunk(VTFChunk& chunk, const VTFChunkHeader& h);
    bool ReadAttributes(QxNode_& node, int32_t chunkId);
    bool ReadSceneAttributes(int32_t chunkId);
    std::unique_ptr<QxNode_> ReadLine(const VTFChunkHeader& h);
    std::unique_ptr<QxNode_> ReadMesh(const VTFChunkHeader& h);
    // The first reason wins, as later failures only follow from it. Returning false lets callers
    // write "return Fail(...)".
    bool Fail(const std::string& reason) {
        if (m_sError.empty())
            m_sError = reason;
        return false;
    }

    VTFInput m_In;
    QiProfile& m_Attributes;
    VTFChunkHeader m_Pending{};
    bool m_bPending = false;
    std::string m_sError;
};

bool Reader::Next(VTFChunkHeader& h) {
    if (m_bPending) {
        h = m_Pending;
        m_bPending = false;
        return true;
    }
    std::string error;
    if (m_In.ReadHeader(h, error))
        return true;
    // No header and no error text means the data ran out. That is still a failure, because a whole
    // file closes with END and a truncated one must not pass as complete.
    return Fail(error.empty() ? "the file ends without its END chunk" : error);
}

bool Reader::ReadChunk(VTFChunk& chunk, const VTFChunkHeader& h) {
    if (!chunk.Read(m_In, h.size))
        return Fail(std::string("a ") + chunk.m_pszTag + " chunk cannot be read");
    return true;
}

bool Reader::ReadAttributes(QxNode_& node, int32_t chunkId) {
    VTFChunkHeader h;
    for (std::size_t count = 0; Next(h); ++count) {
        // Attributes belong to the node while the tag fits and the parent id is the node's own.
        // The first other header ends the run and is kept for whoever calls Next afterwards.
        if (!IsTag(h, "Attr") || h.parent != chunkId) {
            Keep(h);
            return true;
        }
        // Checked before storing: 65536 attributes are accepted and the next one fails the read.
        if (count == kMaxAttributes)
            return Fail("a node holds more than 65536 attributes");
        VTFAttr attr;
        if (!ReadChunk(attr, h))
            return false;
        node.SetPropertyUserData(attr.m_Name.m_sValue.c_str(), attr.m_Value.m_sValue.c_str());
    }
    // Reached only when Next failed, which has already stored the reason.
    return false;
}

// Works like ReadAttributes but fills the scene profile, where a value is found by category and
// name.
bool Reader::ReadSceneAttributes(int32_t chunkId) {
    VTFChunkHeader h;
    for (std::size_t count = 0; Next(h); ++count) {
        if (!IsTag(h, "Att2") || h.parent != chunkId) {
            Keep(h);
            return true;
        }
        if (count == kMaxAttributes)
            return Fail("the scene holds more than 65536 attributes");
        VTFAttr2 attr;
        if (!ReadChunk(attr, h))
            return false;
        m_Attributes.Set(attr.m_Category.m_sValue.c_str(), attr.m_Name.m_sValue.c_str(),
                         attr.m_Value.m_sValue.c_str());
    }
    return false;
}

// Builds a node from what the drawable chunks share. The kinds used here are 1 for groups and
// model files, 2 for boxes, 3 for lines and 4 for meshes.
std::unique_ptr<QxNode_> NodeOf(int kind, const VTFNodeChunk& chunk) {
    auto record = std::make_unique<QxNodeInfo>();
    record->m_nKind = kind;
    record->m_Matrix = chunk.m_Transform.m_Matrix;
    record->m_nVisible = chunk.m_Visible.m_nValue;
    return std::make_unique<QxNode_>(std::move(record));
}

// A line node (kind 3) of at least two points, all finite; null with the
// reason otherwise.
std::unique_ptr<QxNode_> Reader::ReadLine(const VTFChunkHeader& h) {
    VTFLine line;
    if (!ReadChunk(line, h))
        return nullptr;
    const std::vector<float>& p = line.m_Points.m_Values;
    // Six floats are two points of three coordinates.
    if (p.size() < 6) {
        Fail("a Line chunk holds fewer than two points");
        return nullptr;
    }
    if (!std::all_of(p.begin(), p.end(), [](float c) { return std::isfinite(c); })) {
        Fail("a Line chunk holds a point that is not a finite number");
        return nullptr;
    }
    std::unique_ptr<QxNode_> node = NodeOf(3, line);
    node->GetInfo()->m_Points = std::move(line.m_Points.m_Values);
    return node;
}

// A mesh node (kind 4) whose triangles name only vertices it holds; null
// with the reason otherwise.
std::unique_ptr<QxNode_> Reader::ReadMesh(const VTFChunkHeader& h) {
    VTFMesh mesh;
    if (!ReadChunk(mesh, h))
        return nullptr;
    // Three floats make a vertex, so 9 floats allow the indices 0 to 2. Checking here means that
    // users of the node need not test each index again.
    const std::size_t vertices = mesh.m_Vertices.m_Values.size() / 3;
    const std::vector<int32_t>& t = mesh.m_Triangles.m_Values;
    if (!std::all_of(t.begin(), t.end(),
                     [vertices](int32_t v) { return v >= 0 && std::size_t(v) < vertices; })) {
        Fail("a Mesh chunk names a vertex it does not hold");
        return nullptr;
    }
    std::unique_ptr<QxNode_> node = NodeOf(4, mesh);
    node->GetInfo()->m_Points = std::move(mesh.m_Vertices.m_Values);
    node->GetInfo()->m_Triangles = std::move(mesh.m_Triangles.m_Values);
    return node;
}

// Main loop over the chunks. current is the node that new nodes are hung under, currentParent is
// the chunk id of that group, or 0 at the scene's level, and stack holds the ids of the groups
// around it.
std::unique_ptr<QxNode_> Reader::Read(const std::string& path, std::string& error) {
    const std::string trayFolder = GetParentFolder(ToSlashes(path));
    std::unique_ptr<QxNode_> root;
    QxNode_* current = nullptr;
    int32_t currentParent = 0;
    std::vector<int32_t> stack;
    VTFChunkHeader h;
    bool ended = false;
    while (!ended && Next(h)) {
        if (!root && !IsTag(h, "Scen")) {
            Fail("the first chunk is not the scene");
            break;
        }
        // Closes groups until the chunk's parent is the open one. With group 7 inside group 5, the
        // stack is 0, 5 and currentParent is 7; a chunk with parent 5 closes one group, while one
        // with the scene's id closes both and ends at the root. A parent that matches no open
        // group also ends there. The stack cannot run empty, as each nonzero currentParent came
        // with a push.
        while (currentParent != 0 && h.parent != currentParent) {
            current = current->GetParentNode();
            currentParent = stack.back();
            stack.pop_back();
        }
        // Reading stops here; anything after END is not looked at.
        if (IsTag(h, "END ")) {
            ended = true;
        } else if (IsTag(h, "Scen")) {
            VTFScene scene;
            if (root) {
                Fail("the file holds a second scene");
                break;
            }
            if (!ReadChunk(scene, h))
                break;
            auto record = std::make_unique<QxNodeInfo>();
            record->m_sFileName = path;
            root = std::make_unique<QxNode_>(std::move(record));
            // The order is fixed: the root's own attributes come first, then the scene attributes.
            // An "Attr" chunk after those reaches the main loop and is skipped like an unknown
            // chunk.
            if (!ReadAttributes(*root, h.id) || !ReadSceneAttributes(h.id))
                break;
            current = root.get();
        } else if (IsTag(h, "Grou")) {
            VTFGroup group;
            if (!ReadChunk(group, h))
                break;
            // The stack size is the number of open groups, so 256 levels are accepted and one more
            // is refused.
            if (stack.size() >= kMaxNesting) {
                Fail("groups are nested too deeply");
                break;
            }
            std::unique_ptr<QxNode_> node = NodeOf(1, group);
            if (!ReadAttributes(*node, h.id))
                break;
            // The group's name is its "ObjName"; stored after the node's own
            // data so that a tray read and written again keeps its order.
            std::string objName;
            // An "ObjName" attribute in the file wins over the name in the group chunk.
            if (node->GetPropertyUserData("ObjName", objName) != QxErrorNone)
                node->SetPropertyUserData("ObjName", group.m_Name.m_sValue.c_str());
            node->SetParentNode(current, QxNode_::kAfterLast);
            // The tree holds the node from here on, so the unique_ptr must let go or it would be
            // deleted twice. Until that point, an early break frees it.
            current = node.release();
            // Saves the surrounding group's id before this group's id takes its place; the closing
            // loop above restores it.
            stack.push_back(currentParent);
            currentParent = h.id;
        } else if (IsTag(h, "Extb") || IsTag(h, "Box ")) {
            const bool model = IsTag(h, "Extb");
            VTFExtb extb;
            VTFBox box;
            // The cast gives both branches a common base type; without it the conditional would
            // not compile for two unrelated chunk types. Only the chunk chosen here is filled.
            if (!ReadChunk(model ? static_cast<VTFChunk&>(extb) : box, h))
                break;
            std::unique_ptr<QxNode_> node =
                NodeOf(model ? 1 : 2, model ? static_cast<VTFNodeChunk&>(extb) : box);
            if (!ReadAttributes(*node, h.id))
                break;
            if (model) {
                std::string original;
                // "OrgFname" is itself an attribute of the node, so the file can be looked up only
                // after ReadAttributes.
                node->GetPropertyUserData("OrgFname", original);
                node->GetInfo()->m_sFileName =
                    FindModelFile(extb.m_File.m_sValue, trayFolder, original);
            }
            // Neither a model file nor a box becomes current, so later chunks are not hung below
            // them.
            node->SetParentNode(current, QxNode_::kAfterLast);
            node.release();
        } else if (IsTag(h, "Line") || IsTag(h, "Mesh")) {
            std::unique_ptr<QxNode_> node = IsTag(h, "Line") ? ReadLine(h) : ReadMesh(h);
            // For a null node, ReadLine or ReadMesh has already stored the reason.
            if (!node || !ReadAttributes(*node, h.id))
                break;
            node->SetParentNode(current, QxNode_::kAfterLast);
            node.release();
        } else {
            // Unknown chunks are passed over by their stated size, so the next header is found and
            // the rest of the tray still loads.
            m_In.BeginChunk(h.size);
            if (!m_In.SkipRest()) {
                Fail("an unknown chunk cannot be skipped");
                break;
            }
        }
    }
    // Only END makes the tree valid. Returning null here destroys a partly built root.
    if (!ended) {
        error = m_sError.empty() ? "the file cannot be read" : m_sError;
        return nullptr;
    }
    return root;
}

} // namespace

// The caller owns the returned root. On failure the result is null, flags is 0 and GetError gives
// the reason.
QxNode_* QReadVTF::ReadFile(const char* path, unsigned& flags) {
    m_sError.clear();
    flags = 0;
    if (!path || !*path) {
        m_sError = "no tray file named";
        return nullptr;
    }
    QUnZipFile source(path);
    QFileBase* file = source.UnZip();
    if (!file) {
        m_sError = source.GetError();
        return nullptr;
    }
    unsigned char header[kVTFHeaderSize];
    bool binary = false;
    // A file shorter than the header is refused like one with a wrong header. The read also leaves
    // the stream at the first chunk, where the Reader starts.
    if (file->Read(header, 1, sizeof header) != int64_t(sizeof header) ||
        !ParseVTFHeader(header, binary)) {
        m_sError = std::string("\"") + path + "\" is not a tray scene file";
        return nullptr;
    }
    // Filled locally first, so a failed read leaves the caller's attributes as they were.
    QiProfile attributes;
    Reader reader(*file, binary, source.GetSize(), attributes);
    std::unique_ptr<QxNode_> root = reader.Read(path, m_sError);
    if (!root)
        return nullptr;
    // The attributes are optional: without a profile to fill they are dropped.
    if (m_pAttributes)
        *m_pAttributes = std::move(attributes);
    // Only bit 0, the binary form, is reported.
    flags = binary ? 1u : 0u;
    return root.release();
}
