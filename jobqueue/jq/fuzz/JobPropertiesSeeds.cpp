// Seeds for the job tray record: records written by our own writer.
#include "jq/JobProperties.h"
#include "platform/ArchiveWriter.h"

#include <fstream>
#include <string>

namespace job_properties_seeds {

// The temporary stream closes when its statement ends, so the file is complete once Save returns.
// The folder must already exist, as ofstream creates none.
void Save(const std::string& path, const CJobProperties& props) {
    platform::archive::ArchiveWriter ar;
    props.WriteObject(ar);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ar.Bytes().data()),
               std::streamsize(ar.Bytes().size()));
}

} // namespace job_properties_seeds

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    CJobProperties none;
    job_properties_seeds::Save(dir + "/none.bin", none);
    CJobProperties two;
    two.f1 = 1234;
    two.i4 = 3661;
    two.f5 = 10.5f;
    two.models.resize(2);
    two.models[0].sName = "block.stl";
    // The bits of a float held as an integer: exponent 131 - 127 = 4 and significand 1.125 give
    // 1.125 * 16.
    two.models[0].aiValues[0] = 0x41900000; // 18.0f
    // 300 characters, more than a single length byte can count.
    two.models[1].sName = std::string(300, 'm');
    job_properties_seeds::Save(dir + "/two.bin", two);
    return 0;
}
