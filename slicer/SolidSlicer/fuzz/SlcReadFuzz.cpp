// Any bytes as an SLC file: the reader answers with layers or a reason,
// never a crash, an overrun or a cost out of proportion to the file.
#include "FuzzInput.h"
#include "SolidSlicer/SLCDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".slc");
    SLCDatabase db(-1);
    if (db.ReadSlcFile(path.c_str())) {
        double minX, maxX, minY, maxY, minZ, maxZ;
        db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        double z = 0;
        for (auto* walker = db.GetFirstLayer(z); walker; walker = db.GetNextLayer(z)) {
        }
        db.GetBandVolume(minZ, maxZ, 0.5);
    } else if (db.ReadError()[0] == '\0') {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
