// A job's tray record ("CJobProperties") as the server's window reads it off
// the bus and a link client reads it off the job queue link: any bytes.
#include "jq/JobProperties.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::archive::ArchiveReader ar(std::span(data, size));
    CJobProperties props;
    if (!props.ReadObject(ar))
        return 0;
    // What was read is written and read back the same.
    platform::archive::ArchiveWriter out;
    props.WriteObject(out);
    platform::archive::ArchiveReader again(std::span(out.Bytes().data(), out.Bytes().size()));
    CJobProperties copy;
    if (!copy.ReadObject(again) || copy.models.size() != props.models.size() || copy.i4 != props.i4)
        __builtin_trap();
    for (std::size_t i = 0; i < props.models.size(); ++i)
        if (copy.models[i].sName != props.models[i].sName ||
            copy.models[i].mainFrame != props.models[i].mainFrame)
            __builtin_trap();
    return 0;
}
