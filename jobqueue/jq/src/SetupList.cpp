/*
 * Makes and reads the list of update files, a serialised array of plain file names kept in the
 * update folder under kUpdateList. WriteSetupList drops the old list, collects the names from the
 * folder and its DiretX subfolder and replaces the list atomically; ParseSetupList turns such
 * bytes back into names. Names from the subfolder are stored without it, and UpdateSubFolder tells
 * from a name alone which of the two folders applies.
 */
#include "jq/LinkRequests.h"

#include "jq/BuildOptions.h"
#include "jq/QueueFile.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace jq {

namespace {

const platform::archive::ArchiveClass& StringListClass() {
    static const platform::archive::ArchiveClass cls{"CStringList", 0};
    return cls;
}

// tolower needs a value in the range of unsigned char; a negative char would be undefined.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Appends the folder's own files, sorted, and then those of DiretX. Only the top call may descend,
// so a DiretX inside DiretX is not entered.
void Collect(const std::filesystem::path& folder, bool top, std::vector<std::string>& names) {
    std::error_code ec;
    std::vector<std::string> found;
    bool sub = false;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory(ec)) {
            sub = sub || (top && name == "DiretX");
        } else if (e.is_regular_file(ec) && Lower(name) != "setup.log" && name != kUpdateList &&
                   IsPlainFileName(name)) {
            found.push_back(name);
        }
    }
    // The folder's order is the file system's: sorted, the list is the same
    // on every start.
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
    if (sub)
        Collect(folder / "DiretX", false, names);
}

} // namespace

// Accepts names that stay inside one folder: separators, a drive colon, control characters and
// ".." anywhere are refused, so even "a..b" fails.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return name.find("..") == std::string::npos;
}

// Looks for the endings anywhere in the name and minds the case: "tool.exe" and "a.cab" give
// "DiretX", "setup.exe" and "readme.txt" give an empty text.
std::string UpdateSubFolder(const std::string& name) {
    const bool program = name.find(".exe") != std::string::npos && name != "setup.exe";
    return program || name.find(".cab") != std::string::npos ||
                   name.find(".dll") != std::string::npos
               ? "DiretX"
               : "";
}

bool WriteSetupList(const std::string& folder, std::string& error) {
    std::vector<std::string> names;
    std::error_code ec;
    // The old list goes first, so a failure further on leaves no list rather than an outdated one.
    std::filesystem::remove(std::filesystem::path(folder) / kUpdateList, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "no update folder " + folder;
        return false;
    }
    Collect(folder, true, names);
    platform::archive::ArchiveWriter ar;
    if (ar.BeginObject(StringListClass(), &names))
        ar.WriteStringArray(names);
    return WriteFileAtomic(folder + "/" + kUpdateList, ar.Bytes(), &error, false);
}

bool ParseSetupList(const std::vector<uint8_t>& bytes, std::vector<std::string>& names,
                    std::string& error) {
    platform::archive::ArchiveReader ar(std::span(bytes.data(), bytes.size()));
    platform::archive::ObjectTag tag;
    // Cleared before reading, so names from an earlier call do not mix with these.
    names.clear();
    if (!ar.ReadObjectOf(StringListClass(), tag, false) || !ar.ReadStringArray(names)) {
        error = ar.Error();
        return false;
    }
    return true;
}

} // namespace jq
