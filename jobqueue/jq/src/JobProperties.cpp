/*
 * Stores a job's properties and its list of models in an archive and reads them back. The model
 * count comes first, then seven job-wide numbers, then for each model its name, its integers and a
 * raw block of fixed size. WriteObject and ReadObject add the class tag around Store and Load,
 * which must keep the same order.
 */
#include "jq/JobProperties.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

CJobModelProp::CJobModelProp() {
    // A new model starts with zeros but for two preset bytes; Load later overwrites the whole
    // block.
    mainFrame.fill(0);
    mainFrame[6058] = 255;
    mainFrame[6059] = 100;
}

const ArchiveClass& CJobProperties::RuntimeClass() {
    static const ArchiveClass cls{"CJobProperties", 0};
    return cls;
}

void CJobProperties::Store(ArchiveWriter& ar) const {
    ar.WriteI32(static_cast<int32_t>(models.size()));
    ar.WriteF32(f1);
    ar.WriteF32(f2);
    ar.WriteF32(f3);
    ar.WriteI32(i4);
    ar.WriteF32(f5);
    ar.WriteF32(f6);
    ar.WriteF32(f7);
    for (const CJobModelProp& m : models) {
        ar.WriteString(m.sName);
        for (int32_t v : m.aiValues)
            ar.WriteI32(v);
        ar.WriteRaw(m.mainFrame.data(), m.mainFrame.size());
    }
}

bool CJobProperties::Load(ArchiveReader& ar) {
    int32_t count = 0;
    if (!ar.ReadI32(count) || !ar.ReadF32(f1) || !ar.ReadF32(f2) || !ar.ReadF32(f3) ||
        !ar.ReadI32(i4) || !ar.ReadF32(f5) || !ar.ReadF32(f6) || !ar.ReadF32(f7))
        return false;
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (count < 0)
        return ar.Fail("a negative model count");
    // The least one model can take: 1 byte for an empty name, 24 for the integers, and the raw
    // block. A damaged count is caught here, before assign allocates memory for it.
    if (!ar.CheckCount(uint32_t(count), 1 + 24 + kMainFrameVarSize, "models"))
        return false;
    // Replaces the models held before, so loading twice does not add them up.
    models.assign(static_cast<std::size_t>(count), CJobModelProp());
    for (CJobModelProp& m : models) {
        if (!ar.ReadString(m.sName))
            return false;
        for (int32_t& v : m.aiValues)
            if (!ar.ReadI32(v))
                return false;
        if (!ar.ReadRaw(m.mainFrame.data(), m.mainFrame.size()))
            return false;
    }
    return true;
}

void CJobProperties::WriteObject(ArchiveWriter& ar) const {
    if (ar.BeginObject(RuntimeClass(), this))
        Store(ar);
}

bool CJobProperties::ReadObject(ArchiveReader& ar) {
    ObjectTag tag;
    return ar.ReadObjectOf(RuntimeClass(), tag, false) && Load(ar);
}
