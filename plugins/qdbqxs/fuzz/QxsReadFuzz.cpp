// The text-scene reader on arbitrary bytes: it inserts what it can into a
// group of a scene and answers 0 or 1; never a crash, and never more nodes
// than the input has lines.
#include "FuzzInput.h"
#include "QCModelFileQXS.h"

#include "qxscene/QxScene.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".qxs");
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    if (!group)
        std::abort();
    QCModelFileQXS reader;
    const int result = reader.Read(path.c_str(), group, nullptr);
    if (result != 0 && result != 1)
        std::abort();
    if (std::size_t(group->GetChildCount()) > size)
        std::abort();
    return 0;
}
