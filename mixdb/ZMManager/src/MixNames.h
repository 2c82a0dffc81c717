#pragma once
// Names of basic materials and mixes: classes, the folder names built from
// them, and the check that keeps such names inside the database folder.
#include <string>
#include <vector>

namespace zm {

inline constexpr const char* kJoin = "_+_";

// 2 (flexible) when the lower-case name holds "rimba" or "pellix"; 1 (rigid) otherwise.
int MaterialFamily(const std::string& name);
// Index in ("Generic", "Generic Hard", "Generic Soft", "Support", "Air"), or -1.
int GenericClass(const std::string& name);
// Index in ("Any Model", "Any Hard", "Any Soft"), or -1.
int AnyClass(const std::string& name);

// Folder name of two materials: the smaller (byte order) first.
std::string JoinedName2(const std::string& a, const std::string& b);
// Folder name of a set: sorted in byte order, joined; two names as JoinedName2.
std::string JoinedNameN(std::vector<std::string> names);

// Splits a folder name at its first "_+_"; true when it names a pair
// (the rest is not empty and the first part is not after the rest).
bool SplitPairFolder(const std::string& folder, std::string& first, std::string& rest);

// True when a name may become (part of) a file or folder name: not empty
// unless `allowEmpty`, no "/" or "\", no "..", no control characters. Names
// from callers and files never leave the database folder through this.
bool IsSafeName(const std::string& name, bool allowEmpty = true);

} // namespace zm
