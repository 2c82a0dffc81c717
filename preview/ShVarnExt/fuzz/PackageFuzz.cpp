// The package readers (preview and comment) on arbitrary bytes as a file.
#include "FuzzInput.h"
#include "ShVarnExt/VarnIconHandler.h"
#include "ShVarnExt/VarnInfoShlExt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".vrndf");
    CVarnIconHandler icon;
    icon.Load(path);
    platform::image::RgbImage picture;
    std::string error;
    if (icon.ReadPreview(picture, error))
        ScaleToFit(picture, 48);
    CVarnInfoShlExt info;
    info.Load(path);
    std::string tip;
    info.GetInfoTip(tip, error);
    return 0;
}
