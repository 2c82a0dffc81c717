// Paths a test or benchmark program finds its data and helper programs by.
// Their values live in one source CMake generates per program
// (varno_paths), outside the compiled tests, so that no test object depends
// on where the tree lies and the compiler cache serves every clone of it.
#pragma once

namespace varno_test_paths {
// The path recorded under NAME for this program ("" when none is).
const char* Get(const char* name);
} // namespace varno_test_paths

#define VARNO_SOURCE_DIR (::varno_test_paths::Get("VARNO_SOURCE_DIR"))
