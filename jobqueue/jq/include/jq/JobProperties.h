#pragma once
// What the server tells a client about a queued job's tray ("CJobProperties",
// schema 0): one record per model (its name, six numbers and its 9023-byte
// process parameter record, stored raw) and seven figures of the job.
// Thread rule: a value; one thread at a time.
#include "jq/jqExport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::archive {
class ArchiveReader;
class ArchiveWriter;
struct ArchiveClass;
} // namespace platform::archive

// The size of the process parameter record (MainFrame_Var) carried per model.
inline constexpr std::size_t kMainFrameVarSize = 9023;

struct JQ_API CJobModelProp {
    CJobModelProp(); // empty name, the parameter record in its default state
    std::string sName;
    int32_t aiValues[6] = {};
    // All zero but byte 6058 (255, the enabled modes) and 6059 (100).
    std::array<uint8_t, kMainFrameVarSize> mainFrame;
};

class JQ_API CJobProperties {
public:
    static const platform::archive::ArchiveClass& RuntimeClass(); // "CJobProperties", schema 0

    std::vector<CJobModelProp> models;
    float f1 = 0, f2 = 0, f3 = 0;
    int32_t i4 = 0;
    float f5 = 0, f6 = 0, f7 = 0;

    // The model count, the seven figures, then each model record.
    void Store(platform::archive::ArchiveWriter& ar) const;
    bool Load(platform::archive::ArchiveReader& ar);
    void WriteObject(platform::archive::ArchiveWriter& ar) const;
    bool ReadObject(platform::archive::ArchiveReader& ar);
};
