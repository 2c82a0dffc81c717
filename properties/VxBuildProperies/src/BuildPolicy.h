#pragma once
// Material families of the build policy: the lines of the machine ini's
// [ResinFamilies] section, each line (key and value) one family.
// Thread rule: any thread.
#include <string>

// True when `word` occurs in `text` followed by a character that is not a
// letter or digit, or by the end ("vero" matches "vero,abc" but not "verox").
bool FamilyMatch(const std::string& word, const std::string& text);

// The first family line (lower case) in which the material's lower-case name
// matches, with `found` true; else the lower-case name itself, `found` false.
std::string MaterialFamily(const std::string& material, bool& found);
