// The toolkit's STL reader on arbitrary bytes: a mesh whose indices are all
// vertices, or an error with a reason; never a crash.
#include "MeshFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto mesh = qxscene::ParseStl(data, size, error);
    if (!mesh) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const auto& t : mesh->Triangles())
        for (int32_t v : t.v)
            if (v < 0 || v >= mesh->GetVertexCount())
                std::abort();
    return 0;
}
