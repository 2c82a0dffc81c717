/*
 * Finds plug-in libraries by name, loads them and calls functions in them. The two call functions
 * go through VxFindDynamicExport, which gets a handle from Load and looks the function up in it.
 * Handles are kept and not closed here, so found functions stay callable. Failures are told to the
 * report function set by VxSetDynamicReport, or to stderr while none is set.
 */
#include "VxGen/VxDynamic.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <vector>

namespace vx_dynamic {

namespace fs = std::filesystem;

VxDynamicReport& Report() {
    static VxDynamicReport report;
    return report;
}

// Puts the names into the first "%1" and the first "%2" of the message; a text without them stays
// as it is.
void Tell(int id, std::string text, const std::string& first, const std::string& second = {}) {
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, first);
    if (const std::size_t at = text.find("%2"); at != std::string::npos)
        text.replace(at, 2, second);
    if (Report())
        Report()(id, text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// A bare file name lies in the current folder, hence ".".
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The folders searched, first to last.
std::vector<std::string> PluginFolders() {
    // The variable replaces the whole search instead of adding a folder to it.
    if (const char* dir = std::getenv("VARNO_PLUGIN_DIR"); dir && *dir)
        return {dir};
    std::vector<std::string> folders;
    std::error_code ec;
    // The link leads to the running program: "/opt/v/bin/app" gives "/opt/v/bin/plugins" and
    // "/opt/v/lib/varno/plugins".
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(program.parent_path().string() + "/plugins");
        folders.push_back(program.parent_path().parent_path().string() + "/lib/varno/plugins");
    }
    // The address of this very function tells which file holds this code, so plug-ins beside it
    // are found even when the program lies elsewhere.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PluginFolders), &info) && info.dli_fname) {
        folders.push_back(Folder(info.dli_fname) + "/plugins");
        // An installation keeps the plug-ins' window libraries with the
        // other libraries.
        folders.push_back(Folder(info.dli_fname));
    }
    return folders;
}

// "qdr/qdrOpenGL.dll" -> folder "qdr", stem "qdrOpenGL". Names that climb
// out of the plug-in folder are refused.
bool SplitName(const std::string& library, std::string& sub, std::string& stem) {
    std::string name = library;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
        return false;
    const std::size_t slash = name.rfind('/');
    // The slash stays on the folder so that Load can join the parts alike with or without one.
    sub = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    stem = slash == std::string::npos ? name : name.substr(slash + 1);
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos) {
        std::string ext = stem.substr(dot);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Only these two endings go, in upper or lower case; "a.b" keeps its dot.
        if (ext == ".dll" || ext == ".so")
            stem.erase(dot);
    }
    // Load puts "lib" in front again, so "libfoo.so" and "foo.dll" both lead to "foo".
    if (stem.rfind("lib", 0) == 0)
        stem.erase(0, 3);
    return !stem.empty();
}

// The map is keyed by the name as given. Failures are not kept, so a library that turns up later
// is found by the next call.
void* Load(const std::string& library) {
    // Loaded libraries by name: dlopen would hand the same handle back, the
    // map spares the folder search.
    static std::map<std::string, void*> loaded;
    if (auto found = loaded.find(library); found != loaded.end())
        return found->second;
    std::string sub, stem;
    if (!SplitName(library, sub, stem))
        return nullptr;
    // The folder order outranks the file order: within each folder the "Ui" library is tried
    // before the plain one. "qdr/qdrOpenGL.dll" looks for "qdr/libqdrOpenGLUi.so", then
    // "qdr/libqdrOpenGL.so".
    for (const std::string& folder : PluginFolders())
        for (const std::string& file : {"lib" + stem + "Ui.so", "lib" + stem + ".so"}) {
            const std::string path = folder + "/" + sub + file;
            std::error_code ec;
            if (!fs::exists(path, ec))
                continue;
            // RTLD_NOW makes a library with unresolved functions fail here and not in a later
            // call. After a failure the search goes on with the next file.
            if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                loaded.emplace(library, handle);
                return handle;
            }
            std::fprintf(stderr, "%s: %s\n", path.c_str(), ::dlerror());
        }
    return nullptr;
}

} // namespace vx_dynamic

void VxSetDynamicReport(VxDynamicReport report) {
    vx_dynamic::Report() = std::move(report);
}

// Null names count as empty and find nothing. With report 0 the caller learns of a failure only
// from the null result.
void* VxFindDynamicExport(const char* library, const char* function, int report) {
    const std::string name = library ? library : "";
    const std::string entry = function ? function : "";
    void* handle = vx_dynamic::Load(name);
    if (!handle) {
        if (report)
            vx_dynamic::Tell(kVxNoLibraryId, kVxNoLibraryText, name);
        return nullptr;
    }
    void* found = entry.empty() ? nullptr : ::dlsym(handle, entry.c_str());
    if (!found && report)
        vx_dynamic::Tell(kVxNoFunctionId, kVxNoFunctionText, entry, name);
    return found;
}

// Returns 1 when the function was found and run. The cast is unchecked, so the export must take no
// arguments and return nothing.
int VxCallDynamicDLL1(const char* library, const char* function, int report) {
    auto* call = reinterpret_cast<void (*)()>(VxFindDynamicExport(library, function, report));
    if (!call)
        return 0;
    call();
    return 1;
}

int VxCallDynamicDLL2(const char* library, const char* argument, int report) {
    auto* call = reinterpret_cast<int (*)(const char*)>(
        VxFindDynamicExport(library, "Q3DTEntryPoint", report));
    if (!call)
        return 0;
    // The entry point's own result is dropped; a null argument arrives as empty text.
    call(argument ? argument : "");
    return 1;
}
