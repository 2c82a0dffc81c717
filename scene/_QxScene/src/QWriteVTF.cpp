/*
 * Turns a scene's node tree into VTF text or binary and stores it as a plain file or zipped under
 * the same name. WriteFile has one Writer build the whole tray in a string: header, scene chunk,
 * user data, attributes, child nodes and end chunk, in that order. No file is touched until that
 * has succeeded, so a value that cannot be stored leaves an existing tray as it was. Chunks refer
 * to their parent by id, so a parent has to be written before its children.
 */
#include "_QxScene/QWriteVTF.h"

#include "_QxScene/QZip.h"

#include "PathFunctions.h"
#include "TempPaths.h"
#include "VTFChunk.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

bool Hidden(const std::string& s) {
    return !s.empty() && s[0] == '~';
}

class Writer {
public:
    Writer(bool binary, std::string trayFolder)
        : m_bBinary(binary), m_sTrayFolder(std::move(trayFolder)) {}

    // Ids count up from 1 in writing order, which leaves 0 free to mean "no parent" for the scene
    // and end chunks. `id` is set even when the write fails.
    bool Chunk(const VTFChunk& chunk, int32_t parent, int32_t& id) {
        id = ++m_nLastId;
        return chunk.Write(m_sOut, m_bBinary, id, parent);
    }
    bool UserData(const QxNode_& node, int32_t parent);
    bool Attributes(const QiProfile& attributes, int32_t parent);
    bool Node(const QxNode_& node, int32_t parent);
    std::string& Out() { return m_sOut; }

private:
    bool m_bBinary;
    std::string m_sTrayFolder;
    std::string m_sOut;
    int32_t m_nLastId = 0;
};

// Entries whose name, or whose key after the section's "@", begins with "~"
// are private to the program that set them and are not stored.
bool Writer::UserData(const QxNode_& node, int32_t parent) {
    for (const std::string& entry : node.Data().List().Entries()) {
        const std::size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const std::size_t at = name.find('@');
        // The name ends at the first "=", so "x=1=2" stores "1=2" under "x". "a@~b=1" is left out,
        // because the part after "@" is "~b".
        if (Hidden(name) || (at != std::string::npos && Hidden(name.substr(at + 1))))
            continue;
        VTFAttr attr;
        attr.m_Name.m_sValue = name;
        attr.m_Value.m_sValue = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        int32_t id;
        if (!Chunk(attr, parent, id))
            return false;
    }
    return true;
}

// Going through all entries once per section name writes them grouped by section, however they are
// mixed in the profile. Sections are compared without regard to case, but each entry is stored
// with its own spelling. Only the key is tested for "~".
bool Writer::Attributes(const QiProfile& attributes, int32_t parent) {
    for (const std::string& section : attributes.SectionNames(true))
        for (const QiProfile::Entry& e : attributes.Entries()) {
            if (strcasecmp(e.section.c_str(), section.c_str()) != 0 || Hidden(e.key))
                continue;
            VTFAttr2 attr;
            attr.m_Category.m_sValue = e.section;
            attr.m_Name.m_sValue = e.key;
            attr.m_Value.m_sValue = e.value;
            int32_t id;
            if (!Chunk(attr, parent, id))
                return false;
        }
    return true;
}

// Picks one of the local chunks for the node, fills in what all kinds share, then writes it with
// its user data. Kind is tested before type, so a line or mesh never reaches the type tests. A
// node that fits no case returns true: it is passed over together with its children, and the rest
// of the tray is still written.
bool Writer::Node(const QxNode_& node, int32_t parent) {
    const QxNodeType type = node.NodeType();
    const QxNodeSubType sub = node.NodeSubType();
    VTFExtb extb;
    VTFGroup group;
    VTFBox box;
    VTFLine line;
    VTFMesh mesh;
    VTFNodeChunk* chunk = nullptr;
    if (node.Kind() == 3) {
        line.m_Points.m_Values = node.GetInfo()->m_Points;
        chunk = &line;
    } else if (node.Kind() == 4) {
        mesh.m_Vertices.m_Values = node.GetInfo()->m_Points;
        mesh.m_Triangles.m_Values = node.GetInfo()->m_Triangles;
        chunk = &mesh;
    } else if (type == QxNodeTypeGroup && sub == QxNodeSubTypeFile) {
        // The other file is stored only as a reference relative to the tray's folder; its child
        // nodes are not written.
        extb.m_File.m_sValue = MakeRelativePath(node.GetPropertyFileName(), m_sTrayFolder.c_str());
        chunk = &extb;
    } else if (type == QxNodeTypeGroup &&
               (sub == QxNodeSubTypeGroup || sub == QxNodeSubTypeAssembly)) {
        node.GetPropertyUserData("ObjName", group.m_Name.m_sValue);
        chunk = &group;
    } else if (type == QxNodeTypeBox) {
        chunk = &box;
    } else {
        return true;
    }
    node.GetPropertyMatrix(chunk->m_Transform.m_Matrix);
    chunk->m_Visible.m_nValue = int16_t(node.GetVisibleFlag());
    int32_t id;
    if (!Chunk(*chunk, parent, id) || !UserData(node, id))
        return false;
    // Only groups descend. The group's new id becomes the parent of its children, and the
    // recursion goes as deep as the groups are nested.
    if (chunk == &group)
        for (const QxNode_* child = node.GetFirstChild(); child; child = child->GetNextNode())
            if (!Node(*child, id))
                return false;
    return true;
}

} // namespace

// Returns 0 on success and -1 on failure, with the reason in m_sError. Bit 1 of `flags` chooses
// binary, bit 2 zips the result; 3 does both.
int QWriteVTF::WriteFile(const char* path, unsigned flags, const QxNode_* root) {
    m_sError.clear();
    if (!path || !*path || !root) {
        m_sError = "no tray or no file to write";
        return -1;
    }
    const std::string target = GetFullPath(ToSlashes(path));
    std::string sceneName = GetFileNameExt(target);
    ChangeFileExt(sceneName, nullptr);
    const bool binary = flags & 1u;

    Writer w(binary, GetParentFolder(target));
    // This assignment replaces the whole output, so it must come before the first chunk is
    // appended.
    w.Out() = MakeVTFHeader(binary);
    VTFScene scene;
    scene.m_Name.m_sValue = sceneName;
    int32_t sceneId;
    // The root is not written as a node of its own: its user data goes to the scene chunk, and its
    // children hang directly below the scene.
    bool ok = w.Chunk(scene, 0, sceneId) && w.UserData(*root, sceneId);
    if (ok && m_pAttributes)
        ok = w.Attributes(*m_pAttributes, sceneId);
    for (const QxNode_* child = root->GetFirstChild(); ok && child; child = child->GetNextNode())
        ok = w.Node(*child, sceneId);
    int32_t endId;
    ok = ok && w.Chunk(VTFEnd(), 0, endId);
    if (!ok) {
        m_sError = binary ? "a value is longer than 1023 characters"
                          : "a value is longer than 1023 characters or holds a line break";
        return -1;
    }

    if (!(flags & 2u)) {
        // The bytes go to a separate file in the target's folder, and it is committed under the
        // target's name only once the write has succeeded.
        UniqueFile out(GetParentFolder(target));
        if (!out.Write(w.Out().data(), w.Out().size()) || !out.CommitAs(target)) {
            m_sError = "cannot write \"" + target + "\": " + std::strerror(out.Error());
            return -1;
        }
        return 0;
    }
    // Zipped in place: the tray under its own name in an archive that then
    // takes the tray's place.
    ScratchFolder scratch(platform::folders::TempFolder());
    const std::string bare = GetFileNameExt(target);
    std::string archive = scratch.Path() + "/" + bare;
    ChangeFileExt(archive, "zip");
    // The plain tray and the archive share the scratch folder, so their names must differ.
    // "tray.vtf" is packed into "tray.zip", but a tray already called "tray.zip" is packed into
    // "tray.zip.zip".
    if (GetFileNameExt(archive) == bare)
        archive += ".zip";
    UniqueFile plain(scratch.Path());
    QZip zip;
    if (!scratch.IsMade() || !plain.Write(w.Out().data(), w.Out().size()) ||
        !plain.CommitAs(scratch.Path() + "/" + bare)) {
        m_sError = "cannot write the zipped tray \"" + target +
                   "\": " + std::strerror(plain.Error() ? plain.Error() : EIO);
        return -1;
    }
    // bZip returns 1 for success, the reverse of this method's 0.
    if (!zip.bZip(archive.c_str(), scratch.Path().c_str(), bare.c_str(), 0, 1, 0)) {
        m_sError = "cannot write the zipped tray \"" + target + "\": " + zip.GetError();
        return -1;
    }
    int error = 0;
    // Copied, not renamed, since the temporary folder can be on another file system, where a
    // rename fails.
    if (!CopyFileOver(archive, target, &error)) {
        m_sError = "cannot write the zipped tray \"" + target + "\": " + std::strerror(error);
        return -1;
    }
    return 0;
}
