#include "VTFChunk.h"

#include "platform/Format.h"

#include <cstring>

VTFChunk::~VTFChunk() = default;

int32_t VTFChunk::Size(bool binary) const {
    int32_t size = 0;
    for (const VTFField* f : m_Fields)
        size += binary ? f->BinaryBytes() : f->TextLines();
    return size;
}

bool VTFChunk::Write(std::string& out, bool binary, int32_t id, int32_t parent) const {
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
        out +=
            platform::format::Format("%c%c%c%c V%02hd.%02hd Id %ld Parent %ld Size %ld",
                                     m_pszTag[0], m_pszTag[1], m_pszTag[2], m_pszTag[3], short(1),
                                     m_nVersionMinor, long(id), long(parent), long(size));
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
        if (in.Remaining() <= 0)
            break;
        if (!f->Read(in))
            return false;
    }
    return in.SkipRest();
}
