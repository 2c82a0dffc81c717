#pragma once
// The cipher of encoded configuration files as the system's other libraries
// use it: TEA over little-endian words, 2^n cycles per block, the bytes after
// the last whole block copied unchanged. Thread rule: one thread at a time per
// object.
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <cstdint>

class VXBUILDPROPERIES_API CEncryptor {
public:
    virtual ~CEncryptor() = default;
    // `out` holds at least `length` bytes; `outLength` receives `length`. Returns 1.
    virtual int Encrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) = 0;
    virtual int Decrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) = 0;
    // The cipher runs 2^exponent cycles per block.
    virtual void SetRounds(int exponent) = 0;
    // 16 key bytes, taken as four little-endian 32-bit words.
    virtual void SetKey(const uint8_t* key16) = 0;
};

class CTEAEncryptor;

// A new cipher with the built-in key and exponent 4, or null when memory is
// exhausted. The caller deletes it (delete is enough: the destructor is virtual).
extern "C" VXBUILDPROPERIES_API CEncryptor* CreateTEAEncryptor();
