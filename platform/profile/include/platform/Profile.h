#pragma once
// Values of ini files ("[section]" lines and "key=value" lines). Sections and
// keys compare without regard to case, blanks around names and values are
// trimmed, CR LF and LF line ends both read; the first matching section and key
// count. Thread rule: any thread; writers of one folder are serialised by a
// lock on that folder, so readers never see a half-written file.
#include <string>

namespace platform::profile {

// The value of `key` in `section` of the file at `path`, or `fallback` when the
// file, the section or the key is missing.
std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback = "");

// Sets `key` in `section` to `value`, keeping every other line as it was; the
// key, the section and the file are added when missing (the folder must
// exist). The new text is written to a temporary file in the same folder and
// renamed over the old one. False when the file cannot be written.
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

} // namespace platform::profile
