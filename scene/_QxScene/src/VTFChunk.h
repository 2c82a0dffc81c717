#pragma once
// The chunk kinds of a tray scene file, each an ordered list of fields.
#include "VTFField.h"

#include <string>
#include <vector>

class VTFChunk {
public:
    VTFChunk(const char* tag, int16_t versionMinor)
        : m_pszTag(tag), m_nVersionMinor(versionMinor) {}
    virtual ~VTFChunk();
    VTFChunk(const VTFChunk&) = delete;
    VTFChunk& operator=(const VTFChunk&) = delete;

    // Size of the fields: lines in the text form, bytes in the binary form.
    int32_t Size(bool binary) const;
    // Appends the header and the fields; false when a value cannot be written.
    bool Write(std::string& out, bool binary, int32_t id, int32_t parent) const;
    // Reads the fields the chunk declares (the others keep their defaults) and
    // skips whatever is left of the chunk.
    bool Read(VTFInput& in, int32_t size);

    const char* m_pszTag;
    int16_t m_nVersionMinor;

protected:
    std::vector<VTFField*> m_Fields; // the members of the kind, in file order
};

class VTFScene : public VTFChunk {
public:
    VTFScene() : VTFChunk("Scen", 0) { m_Fields = {&m_Name}; }
    VTFName m_Name;
};

class VTFAttr : public VTFChunk {
public:
    VTFAttr() : VTFChunk("Attr", 0) { m_Fields = {&m_Name, &m_Value}; }
    VTFName m_Name;
    VTFString m_Value{"Value"};
};

class VTFAttr2 : public VTFChunk {
public:
    VTFAttr2() : VTFChunk("Att2", 0) { m_Fields = {&m_Category, &m_Name, &m_Value}; }
    VTFString m_Category{"Category"};
    VTFString m_Name{"Name"};
    VTFString m_Value{"Value"};
};

// The fields shared by model file, group and box nodes.
class VTFNodeChunk : public VTFChunk {
public:
    VTFNodeChunk(const char* tag) : VTFChunk(tag, 1) {}
    VTFName m_Name;
    VTFAxis m_Axis;
    VTFMat m_Transform;
    VTFBool m_Visible{"Visible", 1};
};

class VTFExtb : public VTFNodeChunk {
public:
    VTFExtb() : VTFNodeChunk("Extb") {
        m_Fields = {&m_File, &m_Name, &m_Axis, &m_Transform, &m_Visible};
    }
    VTFString m_File{"File"};
};

class VTFGroup : public VTFNodeChunk {
public:
    VTFGroup() : VTFNodeChunk("Grou") { m_Fields = {&m_Name, &m_Axis, &m_Transform, &m_Visible}; }
};

class VTFBox : public VTFNodeChunk {
public:
    VTFBox() : VTFNodeChunk("Box ") { m_Fields = {&m_Name, &m_Axis, &m_Transform, &m_Visible}; }
};

// A line node (kind 3): its points after the fields of every node.
class VTFLine : public VTFNodeChunk {
public:
    VTFLine() : VTFNodeChunk("Line") {
        m_Fields = {&m_Name, &m_Axis, &m_Transform, &m_Visible, &m_Points};
    }
    VTFTriples<float> m_Points{"Points", kVTFMaxPoints};
};

// A mesh node (kind 4, a polygon list of no file): its vertices and
// triangles after the fields of every node.
class VTFMesh : public VTFNodeChunk {
public:
    VTFMesh() : VTFNodeChunk("Mesh") {
        m_Fields = {&m_Name, &m_Axis, &m_Transform, &m_Visible, &m_Vertices, &m_Triangles};
    }
    VTFTriples<float> m_Vertices{"Vertices", kVTFMaxMeshItems};
    VTFTriples<int32_t> m_Triangles{"Triangles", kVTFMaxMeshItems};
};

class VTFEnd : public VTFChunk {
public:
    VTFEnd() : VTFChunk("END ", 0) {}
};

inline bool IsTag(const VTFChunkHeader& h, const char* tag) {
    return h.tag[0] == tag[0] && h.tag[1] == tag[1] && h.tag[2] == tag[2] && h.tag[3] == tag[3];
}
