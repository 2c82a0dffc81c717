// Any bytes as a VRML97 scene (gzip-compressed or not) through the VRML
// loader: never a crash, a hang or memory out of proportion.
#include "AmfLink/VrmlLoader.h"
#include "LoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunLoaderOnce<CVrmlLoader>(data, size, ".wrl");
    return 0;
}
