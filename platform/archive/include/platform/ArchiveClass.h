#pragma once
// The class library's archive object format, shared by the writer and the
// reader. Every object in an archive is preceded by a tag:
//
//   0x0000                      the null object
//   0xFFFF schema len name      a class seen for the first time in this archive
//   0x8000 | n                  a class seen before, by its number n
//   n (below 0x7FFF)            an object written before, by its number n
//   0x7FFF then 32 bits         the same two forms when n does not fit 15 bits
//                               (class numbers carry 0x80000000)
//
// Classes and objects share one numbering per archive, in order of first
// appearance, starting at 1; number 0 is the null object.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::archive {

// A serialisable class as the archive names it. Two classes with the same
// name are the same class; a stored schema that differs from the reader's
// makes loading fail.
struct ArchiveClass {
    std::string_view name;
    std::uint16_t schema = 0;
};

inline constexpr std::uint16_t kNullTag = 0x0000;
inline constexpr std::uint16_t kNewClassTag = 0xFFFF;
inline constexpr std::uint16_t kClassTag = 0x8000;
inline constexpr std::uint16_t kBigObjectTag = 0x7FFF;
inline constexpr std::uint32_t kBigClassTag = 0x80000000u;
// Longest class name a reader accepts; the class library keeps names short and
// a longer one only comes from a damaged or hostile file.
inline constexpr std::size_t kMaxClassName = 64;

} // namespace platform::archive
