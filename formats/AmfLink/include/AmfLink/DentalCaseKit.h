#pragma once
// The interfaces between the dental-case loader and a dental-case kit
// plug-in. A kit is a shared library exporting
//     extern "C" DentalCaseKit* CreateDentalCaseKit();
// whose result the loader deletes before it unloads the library.
// Thread rule: one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

// Hands the kit its private key. With a null buffer: sets `size` to the
// key's size, true. With a size other than the key's: sets it, false.
// Otherwise copies the key, sets the size, true.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    virtual bool GetPrivateKey(unsigned char* buffer, int* size) = 0;
};

struct DentalPayload {
    uint64_t size = 0; // enciphered bytes, never more than the case archive's size
    std::string fileName;
    std::string fileType;
    std::string encryption;
    std::string compression;
};

struct DentalCaseDescription {
    std::string extension;
    std::string key; // the case key, handed to the kit unread
    std::vector<DentalPayload> payloads;
};

struct DentalOpenParams {
    std::string casePath;
    KeyStore* keyStore = nullptr;
    std::string container; // "zip"
    std::string reserved1;
    std::string reserved2;
};

class DentalCase {
public:
    virtual ~DentalCase() = default;
};

class DentalCaseKit {
public:
    virtual ~DentalCaseKit() = default;
    // A case object (the caller destroys it with DestroyCase) or null.
    virtual DentalCase* OpenCase(const DentalOpenParams& params,
                                 const DentalCaseDescription& description) = 0;
    // Writes each payload's mesh into `folder` (no trailing "/") under the
    // payload's file name.
    virtual bool ExtractCase(DentalCase* dentalCase, const std::string& folder,
                             const std::string& type, int flag) = 0;
    virtual void DestroyCase(DentalCase* dentalCase) = 0;
};

extern "C" {
using CreateDentalCaseKitFn = DentalCaseKit* (*)();
}
