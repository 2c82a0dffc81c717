#pragma once
// Replacing a file whole: the new bytes go to a temporary file in the same
// folder, which is flushed and renamed over the old one, so no crash or short
// write leaves a torn file or the tail of an older, longer one.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zm {

// Writes `bytes` as the file `path` with the permission bits `mode`.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         mode_t mode = 0644);

// Where a save of `path` writes, and with which permission bits: a name that
// is a symbolic link is saved through it, at the file it leads to (a copy in
// place of the link would part it from the file other names still reach); an
// existing file keeps its bits (units are shared with other users of the
// database folder: a new one is readable by all). A read-only file is not
// replaced: false, with `error` saying so.
bool SaveTarget(const std::string& path, std::string& target, mode_t& mode, std::string* error);

} // namespace zm
