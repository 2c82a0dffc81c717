// A stand-in for the dental-case kit, built with the tests: the payloads
// are stored unenciphered in the case archive under their file names; a case
// whose key text is not "TEST", or a key store that hands no key, is refused.
#include "AmfLink/DentalCaseKit.h"

#include "_QxScene/QZip.h"

#include <cstdio>
#include <vector>

namespace dental_kit_double {

class DoubleCase : public DentalCase {
public:
    DoubleCase(std::string path, DentalCaseDescription description)
        : m_sPath(std::move(path)), m_Description(std::move(description)) {}
    const std::string& Path() const { return m_sPath; }
    const DentalCaseDescription& Description() const { return m_Description; }

private:
    std::string m_sPath;
    DentalCaseDescription m_Description;
};

bool HasKey(KeyStore* keys) {
    int size = 0;
    if (!keys || !keys->GetPrivateKey(nullptr, &size) || size <= 0)
        return false;
    int wrong = size + 1;
    std::vector<unsigned char> key(std::size_t(size) + 1);
    if (keys->GetPrivateKey(key.data(), &wrong) || wrong != size)
        return false; // the store must refuse a buffer of the wrong size
    return keys->GetPrivateKey(key.data(), &size);
}

class DoubleKit : public DentalCaseKit {
public:
    DentalCase* OpenCase(const DentalOpenParams& params,
                         const DentalCaseDescription& description) override {
        if (description.key != "TEST" || params.container != "zip" || !HasKey(params.keyStore))
            return nullptr;
        return new DoubleCase(params.casePath, description);
    }

    bool ExtractCase(DentalCase* dentalCase, const std::string& folder, const std::string& type,
                     int) override {
        auto* opened = dynamic_cast<DoubleCase*>(dentalCase);
        if (!opened || type != "sxd")
            return false;
        for (const DentalPayload& payload : opened->Description().payloads) {
            QZip zip;
            std::vector<unsigned char> bytes;
            if (!zip.bUnZipToBytes(opened->Path().c_str(), payload.fileName.c_str(), bytes,
                                   payload.size))
                return false;
            std::FILE* out = std::fopen((folder + "/" + payload.fileName).c_str(), "wb");
            if (!out)
                return false;
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            if (std::fclose(out) != 0 || !written)
                return false;
        }
        return true;
    }

    void DestroyCase(DentalCase* dentalCase) override { delete dentalCase; }
};

} // namespace dental_kit_double

extern "C" __attribute__((visibility("default"))) DentalCaseKit* CreateDentalCaseKit() {
    return new dental_kit_double::DoubleKit();
}
