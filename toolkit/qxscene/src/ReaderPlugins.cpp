/*
 * Finds reader plug-ins by library name in one folder and makes readers through the function each
 * library exports. The calls that need the plug-in table lock it and let Scan fill it, which
 * happens once until ResetPluginReaders clears the mark. A library is opened only when
 * MakePluginReader is first asked for its extension, and the outcome is kept for later calls.
 */
#include "ReaderPlugins.h"

#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>

QCModelFileReadCallback::~QCModelFileReadCallback() = default;
QCModelFilePluginAPI::~QCModelFilePluginAPI() = default;

// The preview owns its folder and deletes it with all its contents, so the field must not name a
// folder that has to outlive it. The error code overload keeps a failed removal from throwing out
// of the destructor.
QCModelFilePreview::~QCModelFilePreview() {
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ignored);
}

namespace qxscene {

namespace {

struct PluginTable {
    std::mutex mutex;
    bool scanned = false;
    std::map<std::string, std::string> paths;                // extension -> library
    std::map<std::string, GetQCModelFileAPIFunction> loaded; // extension -> export
};

PluginTable& Plugins() {
    // A function-local static is built on first use, and C++ makes that initialization
    // thread-safe, so the mutex inside it exists before anyone locks it.
    static PluginTable table;
    return table;
}

// "qdbslc.so" or "libqdbslc.so" -> "slc"; empty for other names.
std::string ExtensionOfLibrary(std::string name) {
    if (name.rfind("lib", 0) == 0)
        name.erase(0, 3);
    if (name.rfind("qdb", 0) != 0 || name.size() <= 6 ||
        name.compare(name.size() - 3, 3, ".so") != 0)
        return {};
    // Six characters go to "qdb" and ".so": "qdbslc.so" has 9, which leaves 3 for "slc", while a
    // bare "qdb.so" was turned away above.
    std::string ext = name.substr(3, name.size() - 6);
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}

// The caller must hold the table's mutex.
void Scan(PluginTable& table) {
    if (table.scanned)
        return;
    // Marked before the folder is opened, so a missing folder is not tried again on every call.
    table.scanned = true;
    const std::string folder = PluginFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string ext = ExtensionOfLibrary(entry->d_name);
        if (!ext.empty())
            table.paths[ext] = folder + "/" + entry->d_name;
    }
    ::closedir(dir);
    // Assembly packages also travel under their short extension ".vdf"; the
    // package reader takes both.
    if (const auto package = table.paths.find("vrndf"); package != table.paths.end())
        table.paths.emplace("vdf", package->second);
}

} // namespace

std::string PluginFolder() {
    if (const char* dir = std::getenv("QX_QDB_DIR"); dir && *dir)
        return dir;
    Dl_info info{};
    // Asks the dynamic linker which binary holds this very function; its folder is the starting
    // point.
    if (::dladdr(reinterpret_cast<void*>(&PluginFolder), &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        const std::size_t slash = self.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string(".") : self.substr(0, slash);
        // The build tree keeps the readers in "qdb" beside the library; an
        // installation keeps every plug-in in "plugins" beside it.
        std::error_code ec;
        if (std::filesystem::is_directory(folder + "/qdb", ec))
            return folder + "/qdb";
        return folder + "/plugins";
    }
    return "qdb";
}

bool HasPluginReader(const std::string& ext) {
    PluginTable& table = Plugins();
    std::lock_guard<std::mutex> lock(table.mutex);
    Scan(table);
    return table.paths.count(ext) > 0;
}

std::vector<std::string> PluginExtensions() {
    PluginTable& table = Plugins();
    std::lock_guard<std::mutex> lock(table.mutex);
    Scan(table);
    std::vector<std::string> out;
    for (const auto& [ext, path] : table.paths)
        out.push_back(ext);
    return out;
}

std::unique_ptr<QCModelFilePluginAPI> MakePluginReader(const std::string& ext) {
    PluginTable& table = Plugins();
    std::lock_guard<std::mutex> lock(table.mutex);
    Scan(table);
    auto found = table.loaded.find(ext);
    if (found == table.loaded.end()) {
        auto path = table.paths.find(ext);
        if (path == table.paths.end())
            return nullptr;
        // Kept loaded: objects a plug-in made may outlive this call.
        void* library = ::dlopen(path->second.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed load or a missing export is stored as null, so later calls answer null without
        // trying the library again until a reset.
        auto function =
            library
                ? reinterpret_cast<GetQCModelFileAPIFunction>(::dlsym(library, "GetQCModelFileAPI"))
                : nullptr;
        found = table.loaded.emplace(ext, function).first;
    }
    return found->second ? std::unique_ptr<QCModelFilePluginAPI>(found->second()) : nullptr;
}

// The libraries are not closed here, so readers and objects already made keep their code.
void ResetPluginReaders() {
    PluginTable& table = Plugins();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.scanned = false;
    table.paths.clear();
    table.loaded.clear();
}

} // namespace qxscene
