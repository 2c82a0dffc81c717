// Seeds for the slice dump reader: small dumps with empty, converted and cut
// slices.
#include "FuzzInput.h"

#include <string>

namespace {

std::string Header(int rowBytes, int rows) {
    std::string h(32, '\0');
    h[0] = char(rowBytes >> 8);
    h[1] = char(rowBytes);
    h[2] = char(rows >> 8);
    h[3] = char(rows);
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    auto save = [&](const char* name, const std::string& bytes) {
        varno_fuzz::WriteSeed(dir, name, bytes.data(), bytes.size());
    };
    std::string three = Header(5, 4);
    three += std::string(20, char(255)); // empty
    three += std::string(10, char(2)) + std::string(10, char(255));
    three += std::string(20, char(1)); // converted to 0: passed over
    save("three.bin", three);
    save("cut.bin", Header(40, 2) + std::string(100, char(2)));
    return 0;
}
