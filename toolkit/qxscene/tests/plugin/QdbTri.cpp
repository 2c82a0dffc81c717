// A reader plug-in built by the tests: ".tri" files of corner lines "x y z",
// three a triangle. It fills the target model's mesh through the toolkit's
// own calls, as every reader plug-in does, and writes a model's mesh (in the
// model's own frame) the same way.
#include "qxscene/QCModelFilePluginAPI.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"

#include <cstdio>
#include <vector>

namespace {

class QdbTriReader : public QCModelFilePluginAPI {
public:
    int Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) override {
        callback->ShowProgress(1);
        callback->AllowCancel(0);
        std::FILE* f = std::fopen(path, "r");
        if (!f)
            return 0;
        std::vector<float> v;
        float x, y, z;
        while (std::fscanf(f, "%f %f %f", &x, &y, &z) == 3)
            v.insert(v.end(), {x, y, z});
        const bool whole = std::feof(f) && v.size() % 9 == 0 && !v.empty();
        std::fclose(f);
        if (!whole)
            return 0;
        std::vector<int32_t> polygons;
        for (int32_t i = 0; i < int32_t(v.size() / 3); i += 3)
            polygons.insert(polygons.end(), {i, i + 1, i + 2, -1});
        auto mesh = QxPolygonList::FromPolygons(std::move(v), polygons);
        QxNode* child = node->InsertPolygonList(mesh, nullptr, QxNode::kAfterLast);
        callback->Progress(1.0f);
        callback->NodeAdded(child);
        return child != nullptr;
    }
    int Write(const char* path, QxNode* node, void*) override {
        const auto mesh = node ? node->GetModelMesh() : nullptr;
        std::FILE* f = mesh ? std::fopen(path, "w") : nullptr;
        if (!f)
            return 0;
        for (const auto& t : mesh->Triangles())
            for (int32_t v : t.v)
                std::fprintf(f, "%.9g %.9g %.9g\n", mesh->GetVertex(v)[0], mesh->GetVertex(v)[1],
                             mesh->GetVertex(v)[2]);
        return std::fclose(f) == 0;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) QCModelFilePluginAPI* GetQCModelFileAPI() {
    return new QdbTriReader;
}
