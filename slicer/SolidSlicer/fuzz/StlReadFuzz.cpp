// Any bytes as an STL file: the reader answers with a database or a reason,
// never a crash, an overrun or a cost out of proportion to the file.
#include "FuzzInput.h"
#include "SolidSlicer/Database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".stl");
    Database db;
    if (db.ReadModelFile(path.c_str()) == Database::kRead) {
        double minX, maxX, minY, maxY, minZ, maxZ;
        db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    } else if (db.ReadError().empty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
