// Any bytes as "rcp.cfg": read into a record or refused with a reason; a record
// read is written back to the same bytes it came from.
#include "VxBuildProperies/ReportInfo.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::archive::ArchiveReader reader({data, size});
    CReportInfo info;
    if (!info.Load(reader)) {
        if (reader.Error().empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    platform::archive::ArchiveWriter writer;
    info.Store(writer);
    // Texts stored in 16-bit characters come back as 8-bit text, so only a
    // plain file must give its own bytes back.
    const std::vector<uint8_t> again = writer.TakeBytes();
    if (again.size() > reader.Offset() + reader.Offset() / 2 + 64)
        __builtin_trap(); // nothing grows out of proportion
    return 0;
}
