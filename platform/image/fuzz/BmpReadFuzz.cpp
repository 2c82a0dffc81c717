// Any bytes as a bitmap file: read into RGB pixels or refused with a reason;
// a picture read is whole and, when small, written as a JPEG.
#include "platform/Image.h"

#include "FuzzInput.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::image::RgbImage image;
    std::string error;
    if (!platform::image::ReadBmp({data, size}, image, error)) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    if (image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        __builtin_trap();
    if (std::int64_t(image.width) * image.height <= 4096) {
        const std::string path = varno_fuzz::WriteInput(nullptr, 0, ".jpg");
        if (!platform::image::WriteJpegFile(path, image, 75, error))
            __builtin_trap();
    }
    return 0;
}
