// Any bytes as a layer bitmap file: read into a buffer of its own and into a
// caller's buffer of fixed size; refused or read, never past either buffer.
#include "FuzzInput.h"
#include "PixOffset/BitmapFile.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".bmp");
    unsigned char* owned = nullptr;
    BitmapInfoHeader header{};
    if (ReadBitmap(path.c_str(), &owned, &header)) {
        std::unique_ptr<unsigned char[]> hold(owned);
        if (!owned || header.sizeImage == 0 || header.width <= 0 || header.height == 0)
            __builtin_trap(); // a read bitmap has pixels
        volatile unsigned char last = owned[header.sizeImage - 1];
        (void)last;
    }
    std::vector<unsigned char> mine(256);
    unsigned char* target = mine.data();
    ReadBitmap(path.c_str(), &target, nullptr, mine.size());
    return 0;
}
