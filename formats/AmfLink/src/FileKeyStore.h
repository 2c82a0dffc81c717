#pragma once
// The dental-case kit's private key, read from a file provisioned on the
// station: no key lives in the program. A file that others may read is
// refused. Thread rule: one thread at a time.
#include "AmfLink/DentalCaseKit.h"

#include <string>
#include <vector>

class CFileKeyStore : public KeyStore {
public:
    // Reads the key; false with `error` for a missing, unsafe or oversized file.
    bool Open(const std::string& path, std::string& error);
    bool GetPrivateKey(unsigned char* buffer, int* size) override;

private:
    std::vector<unsigned char> m_Key;
};
