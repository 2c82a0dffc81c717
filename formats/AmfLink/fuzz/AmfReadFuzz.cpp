// Any bytes as an AMF file, plain or zipped, through the AMF loader.
#include "AmfLink/AMFLoader.h"
#include "LoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunLoaderOnce<AMFLoader>(data, size, ".amf");
    return 0;
}
