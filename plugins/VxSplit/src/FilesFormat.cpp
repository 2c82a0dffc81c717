/*
 * Turns a name format with placeholders into real file names or folders, and settles with the user
 * which destination folder may be used. Both plug-ins share the expansion, each passing its own
 * profile section and fallback. The folder functions put their questions through VxFolderPrompts
 * and hand a changed choice back through the folder reference. VxPrepareDestinationFolder runs the
 * check first and creates the folder only after it was accepted.
 */
#include "VxSplit/VxSplit.h"

#include "VxGen/VxPaths.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxNode.h"

#include <algorithm>
#include <filesystem>

namespace files_format {

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// cannot loop. The placeholder must not be empty, since an empty one matches at every position and
// the loop would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace files_format

const char* VxSplitString(int id) {
    static const char* const kStrings[] = {
        "",
        "Select a destination directory.",
        "The destination folder is read only.\nPlease select another folder.",
        "The destination folder already exist.\nOverwrite anyway?",
        "Split size is bigger than the object size.\nNothing to do.",
        "Split parts are less than or equal to 1.\nNothing to do.",
        "Split",
        "Split size should be greater than 0.",
    };
    return id >= 1 && id <= 7 ? kStrings[id] : "";
}

std::string VxExpandFilesFormat(const QxNode* node, const char* section, const char* fallback,
                                std::string& folder, bool fileForm) {
    using namespace files_format;
    std::string file;
    // Only a model has a file of its own: other nodes answer their tray's.
    if (!node || !node->IsModel() || node->GetPropertyFileName(file) != QxErrorNone || file.empty())
        return {};
    std::string format = VxGetProfileString(section, "FilesNameFormat", "");
    if (format.empty())
        format = fallback ? fallback : "";
    // Formats written for another system keep "\" between folders.
    std::replace(format.begin(), format.end(), '\\', '/');
    // File form keeps only the last part of the format and puts it under the given folder, so a
    // folder written in the format itself has no effect here.
    if (fileForm)
        format = folder + "/" + FmGetFileName(format.c_str());
    else
        folder = FmGetFolderName(file.c_str());
    const std::string name = FmGetFileName(file.c_str());
    const std::string title = FmGetTitleName(file.c_str());
    ReplaceAll(format, "${Dir}", folder);
    ReplaceAll(format, "${File}", title);
    // For "two.stl" the title "two" has 3 characters, so the extension starts at 4 and gives
    // "stl". Without an extension the placeholder becomes empty, and a dot written in the format
    // stays.
    ReplaceAll(format, "${Ext}", title.size() < name.size() ? name.substr(title.size() + 1) : "");
    ReplaceAll(format, "${ID}", "%1");
    return fileForm ? format : FmGetFolderName(format.c_str());
}

bool VxCheckDestinationFolder(std::string& folder, VxFolderPrompts& prompts) {
    // Every turn is a folder the user chose anew; a user who keeps choosing
    // keeps the dialog open as long as they like.
    for (;;) {
        // Access mode 0 tests for existence and mode 2 below for writing. A missing folder is
        // accepted without a question, as there is nothing in it to overwrite.
        if (FmAccess(folder.c_str(), 0) != 0)
            return true;
        const int answer = prompts.Ask(3, true);
        if (answer == VxFolderPrompts::kCancel)
            return false;
        if (answer == VxFolderPrompts::kNo) {
            if (!prompts.Browse(folder))
                return false;
            // The newly browsed folder goes through the whole check again, including the overwrite
            // question.
            continue;
        }
        if (FmAccess(folder.c_str(), 2) == 0)
            return true;
        // The conditions run left to right, so the folder dialog opens only after OK. Giving up at
        // either point refuses the folder.
        if (prompts.Ask(2, false) != VxFolderPrompts::kOk || !prompts.Browse(folder) ||
            folder.empty())
            return false;
    }
}

bool VxPrepareDestinationFolder(std::string& folder, VxFolderPrompts& prompts) {
    if (!VxCheckDestinationFolder(folder, prompts))
        return false;
    std::error_code error;
    // Existence is tested first because create_directories returns false for a directory that is
    // already there. With the error code argument a failure is returned rather than thrown.
    if (FmAccess(folder.c_str(), 0) == 0 || std::filesystem::create_directories(folder, error))
        return true;
    prompts.Tell(2);
    return false;
}
