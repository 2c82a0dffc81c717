// Any bytes as a tray scene file (text, binary, zipped in place or a pack):
// a tree or a reason, never a crash, an overrun or a cost out of proportion.
#include "FuzzInput.h"
#include "_QxScene/QReadVTF.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".vtf");
    QiProfile attributes;
    QReadVTF reader(&attributes);
    unsigned flags = 0;
    std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
    if (!root && reader.GetError().empty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
