// Drives the archive reader with the input itself: each step reads an
// operation byte, then the form it names, until the input ends or a read
// fails. Every form and its bounds are reached from any input.
#include "platform/ArchiveReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using platform::archive::ArchiveReader;
using platform::archive::ObjectTag;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArchiveReader r(std::span(data, size));
    while (!r.AtEnd() && !r.Failed()) {
        std::uint8_t op = 0;
        if (!r.ReadU8(op))
            break;
        std::string text;
        std::uint32_t count = 0;
        std::vector<std::string> texts;
        ObjectTag tag;
        switch (op % 7) {
        case 0:
            r.ReadString(text);
            break;
        case 1:
            r.ReadCount(count, op >> 4);
            break;
        case 2:
            r.ReadStringArray(texts);
            break;
        case 3:
            r.ReadObjectTag(tag);
            break;
        case 4:
            r.ReadObjectOf({"CReportInfo", 0}, tag, (op & 0x10) != 0);
            break;
        case 5:
            r.ReadClassOf({"RepItemData", 0});
            break;
        default: {
            double d;
            r.ReadF64(d);
            break;
        }
        }
    }
    return 0;
}
