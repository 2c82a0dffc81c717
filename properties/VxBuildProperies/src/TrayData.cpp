/*
 * Turns a map of tray templates into the bytes of an archived CMapStringToOb of CTrayData objects,
 * and back. Both directions go through each entry in the same order: key, object tag, file name,
 * then the two boxes of six floats, so a change on one side needs the same change on the other.
 * Loading fills a map of its own and replaces the caller's only after the whole input has been
 * read.
 */
#include "VxBuildProperies/TrayData.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

namespace tray_data {

using platform::archive::ArchiveClass;

constexpr ArchiveClass kMapClass{"CMapStringToOb", 0};
constexpr ArchiveClass kTrayDataClass{"CTrayData", 0};
// A stored entry is at least its key's length, the object tag, the file
// name's length and twelve floats.
constexpr std::size_t kMinEntryBytes = 1 + 2 + 1 + 12 * 4;

void StoreBox(platform::archive::ArchiveWriter& out, const float* box) {
    for (int i = 0; i < 6; ++i)
        out.WriteF32(box[i]);
}

bool LoadBox(platform::archive::ArchiveReader& in, float* box) {
    for (int i = 0; i < 6; ++i)
        if (!in.ReadF32(box[i]))
            return false;
    return true;
}

} // namespace tray_data

std::vector<uint8_t> StoreTrayTemplates(const TrayTemplateMap* map) {
    platform::archive::ArchiveWriter out;
    // No map is stored as a null object, which is a different thing from a map with a count of 0.
    if (!map) {
        out.WriteNullObject();
        return out.TakeBytes();
    }
    if (out.BeginObject(tray_data::kMapClass, map)) {
        out.WriteCount(uint32_t(map->size()));
        for (const auto& [key, data] : *map) {
            out.WriteString(key);
            if (out.BeginObject(tray_data::kTrayDataClass, &data)) {
                out.WriteString(data.fileName);
                tray_data::StoreBox(out, data.box);
                tray_data::StoreBox(out, data.boxV);
            }
        }
    }
    return out.TakeBytes();
}

bool LoadTrayTemplates(std::span<const uint8_t> bytes, TrayTemplateMap& map, std::string& error) {
    platform::archive::ArchiveReader in(bytes);
    TrayTemplateMap read;
    platform::archive::ObjectTag tag;
    uint32_t count = 0;
    // A tag of another kind than New skips the entries without failing the archive by itself, so
    // the load can then succeed with an empty map.
    if (in.ReadObjectOf(tray_data::kMapClass, tag, true) &&
        tag.kind == platform::archive::ObjectTag::Kind::New &&
        in.ReadCount(count, tray_data::kMinEntryBytes)) {
        for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
            std::string key;
            CTrayData data;
            platform::archive::ObjectTag entry;
            // An entry enters the map only when all its parts were read; a key that comes twice
            // keeps the later entry.
            if (in.ReadString(key) && in.ReadObjectOf(tray_data::kTrayDataClass, entry, false) &&
                in.ReadString(data.fileName) && tray_data::LoadBox(in, data.box) &&
                tray_data::LoadBox(in, data.boxV))
                read[key] = std::move(data);
        }
    }
    // Leftover bytes count as an error, as they mean that the layout was not the expected one.
    if (!in.Failed() && !in.AtEnd())
        in.Fail("bytes follow the tray templates");
    if (in.Failed()) {
        error = in.Error();
        return false;
    }
    map = std::move(read);
    return true;
}
