#pragma once
// The build options a client asks for ("CBuildOptions", schema 0): the model
// and support material lists (each a "CStringArray" object, null when
// absent), two 16-bit values and a byte. The record's further members are not
// stored and not carried.
// Thread rule: a value; one thread at a time.
#include "jq/jqExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::archive {
class ArchiveReader;
class ArchiveWriter;
struct ArchiveClass;
} // namespace platform::archive

class JQ_API CBuildOptions {
public:
    static const platform::archive::ArchiveClass& RuntimeClass();     // "CBuildOptions", schema 0
    static const platform::archive::ArchiveClass& StringArrayClass(); // "CStringArray", schema 0

    std::unique_ptr<std::vector<std::string>> pModelMaterials;
    std::unique_ptr<std::vector<std::string>> pSupportMaterials;
    int16_t n1 = 0;
    int16_t n2 = 0;
    uint8_t b1 = 0;
    uint8_t bLast = 255; // not stored

    void Store(platform::archive::ArchiveWriter& ar) const;
    bool Load(platform::archive::ArchiveReader& ar);
    void WriteObject(platform::archive::ArchiveWriter& ar) const;
    bool ReadObject(platform::archive::ArchiveReader& ar);
};
