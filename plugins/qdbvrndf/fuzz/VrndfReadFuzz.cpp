// The package reader on arbitrary bytes: the archive is unpacked under the
// rules of the toolkit's zip class and the text scene read into a group, and
// its stored picture taken out; never a crash, and nothing written outside
// the package's folder and the picture's own folder, which goes with it.
#include "FuzzInput.h"
#include "QCModelFileASM.h"

#include "qxscene/QxScene.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = varno_fuzz::FreshFolder("in");
    const std::string path = (folder / "p.vrndf").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
            std::abort();
    }
    QxScene scene;
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    QCModelFileASM reader;
    const int result = reader.Read(path.c_str(), group, nullptr);
    if (result != 0 && result != 1)
        std::abort();
    std::string pictureFolder;
    {
        QCModelFilePreview preview;
        const int shown = reader.Preview(path.c_str(), &preview);
        if ((shown != 0) != (preview.flag == 1) ||
            (shown && !std::filesystem::is_regular_file(preview.path)))
            std::abort();
        pictureFolder = preview.folder;
    }
    if (!pictureFolder.empty() && std::filesystem::exists(pictureFolder))
        std::abort();
    // Only the package and the folder of its name may exist beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "p.vrndf" && entry.path().filename() != "p")
            std::abort();
    return 0;
}
