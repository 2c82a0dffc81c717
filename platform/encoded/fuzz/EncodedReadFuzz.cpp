// Any bytes as an encoded configuration file: decoded in memory or refused with
// a reason; the decoded text reads as an ini file; encoding it again gives the
// same bytes back.
#include "platform/Encoded.h"
#include "platform/Profile.h"

#include "FuzzInput.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::encoded::Key key = platform::encoded::KeyFromText("Plomer Kastrudin");
    const std::string path = varno_fuzz::WriteInput(data, size, ".vmt");
    std::string plain, error;
    bool encoded = false;
    if (!platform::encoded::ReadFile(path, key, plain, error, &encoded)) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    platform::profile::Document doc(plain);
    for (const std::string& section : doc.Sections())
        doc.Keys(section);
    if (encoded && platform::encoded::EncodeBytes(plain, key) !=
                       std::string(reinterpret_cast<const char*>(data), size))
        __builtin_trap();
    return 0;
}
