/*
 * Stores a set of build options in an archive and reads it back: two material lists, each an
 * object with its own class tag, then three small numbers. WriteObject and ReadObject put the
 * class tag around Store and Load, which handle just the fields. The order of the fields is the
 * format, so Store and Load must change together.
 */
#include "jq/BuildOptions.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

const ArchiveClass& CBuildOptions::RuntimeClass() {
    static const ArchiveClass cls{"CBuildOptions", 0};
    return cls;
}

const ArchiveClass& CBuildOptions::StringArrayClass() {
    static const ArchiveClass cls{"CStringArray", 0};
    return cls;
}

namespace {

// Relies on BeginObject to return false for a null list, because the body dereferences it.
void WriteList(ArchiveWriter& ar, const std::vector<std::string>* list) {
    if (ar.BeginObject(CBuildOptions::StringArrayClass(), list))
        ar.WriteStringArray(*list);
}

bool ReadList(ArchiveReader& ar, std::unique_ptr<std::vector<std::string>>& list) {
    ObjectTag tag;
    list.reset();
    if (!ar.ReadObjectOf(CBuildOptions::StringArrayClass(), tag, true))
        return false;
    // A null list is a valid answer and leaves the pointer null, so "no list" and "an empty list"
    // stay apart.
    if (tag.kind == ObjectTag::Kind::Null)
        return true;
    list = std::make_unique<std::vector<std::string>>();
    return ar.ReadStringArray(*list);
}

} // namespace

void CBuildOptions::Store(ArchiveWriter& ar) const {
    WriteList(ar, pModelMaterials.get());
    WriteList(ar, pSupportMaterials.get());
    ar.WriteI16(n1);
    ar.WriteI16(n2);
    ar.WriteU8(b1);
}

bool CBuildOptions::Load(ArchiveReader& ar) {
    return ReadList(ar, pModelMaterials) && ReadList(ar, pSupportMaterials) && ar.ReadI16(n1) &&
           ar.ReadI16(n2) && ar.ReadU8(b1);
}

void CBuildOptions::WriteObject(ArchiveWriter& ar) const {
    if (ar.BeginObject(RuntimeClass(), this))
        Store(ar);
}

bool CBuildOptions::ReadObject(ArchiveReader& ar) {
    ObjectTag tag;
    return ar.ReadObjectOf(RuntimeClass(), tag, false) && Load(ar);
}
