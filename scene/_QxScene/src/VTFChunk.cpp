/*
 * Writes and reads a chunk as a header and the fields of m_Fields, in the same order both ways, so
 * a change to that order changes the file layout.
 */
#include "VTFChunk.h"

#include <cstring>

VTFChunk::~VTFChunk() = default;

int32_t VTFChunk::Size(bool binary) const {
    int32_t size = 0;
    for (const VTFField* f : m_Fields)
        size += binary ? f->BinaryBytes() : f->TextLines();
    return size;
}

bool VTFChunk::Write(std::string& out, bool binary, int32_t id, int32_t parent) const {
    // The header precedes the fields, so their size is summed first: a VTFName of 5 characters
    // counts 9 bytes in binary, 1 line in text.
    const int32_t size = Size(binary);
    if (binary) {
        VTFChunkHeader h;
        std::memcpy(h.tag, m_pszTag, 4);
        h.versionMajor = 1;
        h.versionMinor = m_nVersionMinor;
        h.id = id;
        h.parent = parent;
        h.size = size;
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
    } else {
        // "Mesh V01.01 Id 5 Parent 1 Size 19": the minor version in two
        // digits at least.
        out.append(m_pszTag, 4);
        out += " V01.";
        if (m_nVersionMinor >= 0 && m_nVersionMinor < 10)
            out += '0';
        AppendVTFInteger(out, m_nVersionMinor);
        out += " Id ";
        AppendVTFInteger(out, id);
        out += " Parent ";
        AppendVTFInteger(out, parent);
        out += " Size ";
        AppendVTFInteger(out, size);
        out += "\r\n";
    }
    for (const VTFField* f : m_Fields)
        if (!f->Write(out, binary))
            return false;
    return true;
}

bool VTFChunk::Read(VTFInput& in, int32_t size) {
    in.BeginChunk(size);
    for (VTFField* f : m_Fields) {
        // A chunk may end before the list does; that is no error.
        if (in.Remaining() <= 0)
            break;
        if (!f->Read(in))
            return false;
    }
    // Leaves the file at the next chunk header.
    return in.SkipRest();
}
