#pragma once
// Telling text STL from binary STL by content.
#include <cstddef>

// The kind test of a whole file's bytes. A file whose size is exactly 84 + 50 n
// for the facet count n of its header is binary, whatever its header says (many
// writers start binary headers with "solid"); otherwise it is text when none of
// the bytes 84..211 is above 0x7F.
bool IsTextStlData(const unsigned char* data, std::size_t size);

// The same test on a file; false when it cannot be read.
bool IsTextStl(const char* path);
