// The SLC reader plug-in on arbitrary bytes: the slicer's reader and the
// bridge's walls into a model being read; never a crash, and a model that
// was read is marked and holds whole triangles.
#include "FuzzInput.h"
#include "QCModelFileSLC.h"

#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".slc");
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QCModelFileSLC reader;
    const int result = reader.Read(path.c_str(), group, nullptr);
    if (result != 0 && result != 1)
        std::abort();
    for (int i = 0; i < group->GetChildCount(); ++i)
        if (const auto& mesh = group->GetChild(i)->GetPolygonList())
            for (const auto& t : mesh->Triangles())
                for (int32_t v : t.v)
                    if (v < 0 || v >= mesh->GetVertexCount())
                        std::abort();
    return 0;
}
