// Seeds: imploded planes of each kind the tests draw, so the fuzzer starts from valid streams.
#include "../tests/TestPlanes.h"
#include "platform/Implode.h"

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    for (const char* kind : {"sparse", "dithered", "noisy", "random", "stripes", "empty"}) {
        std::vector<std::uint8_t> plane = implode_test::Plane(kind, 64, 48, 3);
        std::vector<std::uint8_t> stream = platform::implode::Implode(plane.data(), plane.size());
        std::ofstream(dir + "/" + kind, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    return 0;
}
