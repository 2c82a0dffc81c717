/*
 * Imports a dental case by handing the decryption to a plug-in library loaded at run time. The
 * description is read from the archive first, then the kit and its key are opened, and the kit
 * writes its payloads into a temporary folder. Each payload becomes a staged part file and one
 * assembly with a single model. The parts are renamed into place before the temporary folder is
 * removed, and the caller's array grows only after that, so a failed load leaves it as it was.
 */
#include "AmfLink/DXDLoader.h"

#include "AmfLink/DentalCaseKit.h"
#include "DentalDescription.h"
#include "FileKeyStore.h"
#include "PartFiles.h"
#include "ResinMatching.h"

#include "_QxScene/QZip.h"

#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The description is small text; a larger entry is no description.
constexpr uint64_t kMaxDescriptionBytes = 16u << 20;

// The null check matters when the deleter is called directly; unique_ptr itself skips it for a
// null handle.
struct KitLibraryCloser {
    void operator()(void* handle) const {
        if (handle)
            dlclose(handle);
    }
};
using KitLibraryHandle = std::unique_ptr<void, KitLibraryCloser>;

// A folder of its own inside the output folder, removed with everything the
// kit left in it when the loader goes.
class DentalStaging {
public:
    bool Make(const std::string& outputFolder, std::string& error) {
        // mkdtemp replaces the six X characters in place, so the pattern holds the real folder
        // name afterwards. Being inside the output folder keeps the later rename on one file
        // system.
        std::string pattern = outputFolder + ".dental-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a folder in \"" + outputFolder + "\"";
            return false;
        }
        // The path is set only after success, so the destructor has nothing to remove when the
        // folder was not made.
        m_sPath = pattern;
        return true;
    }
    ~DentalStaging() {
        std::error_code ignored;
        if (!m_sPath.empty())
            std::filesystem::remove_all(m_sPath, ignored);
    }
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

bool IsPlainKitOutput(const std::string& path) {
    // lstat does not follow links, so a symbolic link left by the kit is refused even if it points
    // to a regular file.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

CDXDLoader::CDXDLoader(std::string kitLibrary, std::string keyFile)
    : m_sKitLibrary(std::move(kitLibrary)), m_sKeyFile(std::move(keyFile)) {}

CDXDLoader::~CDXDLoader() = default;

bool CDXDLoader::Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) {
    // Tells a missing kit or key apart from a bad case. It is reset here because the same loader
    // may be asked to load again.
    m_bNoKit = false;
    if (m_sKitLibrary.empty()) {
        m_bNoKit = true;
        return Fail("no dental-case kit is installed");
    }
    // Later paths are built by plain concatenation, so the folder needs its slash; an empty folder
    // stays empty and means the current directory.
    if (!outputFolder.empty() && outputFolder.back() != '/')
        outputFolder += '/';
    QZip zip;
    std::vector<unsigned char> bytes;
    if (!zip.bUnZipToBytes(path.c_str(), "DentalCase.xml", bytes, kMaxDescriptionBytes))
        return Fail("the dental case cannot be read: " + zip.GetError());
    std::error_code ec;
    // If the file size cannot be read, the limit passed on is 0, and then any payload with a
    // non-zero size is refused.
    const uint64_t archiveBytes = std::filesystem::file_size(path, ec);
    DentalCaseDescription description;
    std::string error;
    if (!amflink::ReadDentalDescription(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            ec ? 0 : archiveBytes, description, error))
        return Fail(error);

    // RTLD_NOW resolves the functions at load time, so an unresolved one fails here and not in the
    // middle of a case. The handle is declared before the kit and therefore outlives it.
    KitLibraryHandle library(dlopen(m_sKitLibrary.c_str(), RTLD_NOW | RTLD_LOCAL));
    auto create =
        library
            ? reinterpret_cast<CreateDentalCaseKitFn>(dlsym(library.get(), "CreateDentalCaseKit"))
            : nullptr;
    if (!create) {
        m_bNoKit = true;
        return Fail("the dental-case kit \"" + m_sKitLibrary + "\" cannot be loaded");
    }
    CFileKeyStore keys;
    if (!keys.Open(m_sKeyFile, error)) {
        m_bNoKit = true;
        return Fail(error);
    }
    DentalStaging staging;
    if (!staging.Make(outputFolder, error))
        return Fail(error);
    bool extracted = false;
    {
        // The inner scope destroys the kit while its library is still loaded and before its output
        // is examined.
        std::unique_ptr<DentalCaseKit> kit(create());
        DentalOpenParams params{path, &keys, "zip", "", ""};
        DentalCase* opened = kit ? kit->OpenCase(params, description) : nullptr;
        if (opened) {
            // The case is destroyed whether or not the extraction worked, and before the kit that
            // opened it.
            extracted = kit->ExtractCase(opened, staging.Path(), "sxd", 1);
            kit->DestroyCase(opened);
        }
    }
    if (!extracted)
        return Fail("the dental-case kit could not open or decipher the case");

    // Assemblies are collected here first, so an error in a later payload leaves the caller's
    // array untouched.
    AssemblyArray made;
    for (const DentalPayload& payload : description.payloads) {
        // The kit's file carries the bare name and the final part adds the type: "crown" of type
        // "stl" is staged as "crown" and lands as "crown.stl".
        const std::string written = staging.Path() + "/" + payload.fileName;
        const std::string target = outputFolder + payload.fileName + "." + payload.fileType;
        if (!IsPlainKitOutput(written))
            return Fail("the dental-case kit wrote no file for the payload \"" + payload.fileName +
                        "\"");
        // Adopting only records the two paths; the file stays in the staging folder until
        // CommitParts renames it.
        PartFiles().Adopt(written, target);
        auto assembly = std::make_unique<CAssembly>();
        assembly->AddTreeNode(
            std::make_unique<CExtModel>(target, "NoMaterial", "NoColor", nullptr));
        assembly->SetModelName(payload.fileName);
        made.push_back(std::move(assembly));
    }
    // The description is stored byte for byte as it came from the archive, still UTF-16, and is
    // committed together with the parts.
    if (!PartFiles().Write(
            outputFolder + "DentalCase.xml",
            [&](std::FILE* f) {
                return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            },
            error))
        return Fail(error);
    // The staged files must be in place before the staging folder goes.
    if (!CommitParts())
        return false;
    if (assemblies)
        for (auto& assembly : made)
            assemblies->push_back(std::move(assembly));
    return true;
}

// Null resins are replaced by an empty set, and without assemblies notMatched is left as it was.
// The result is true either way, so a missing match is no load failure.
bool CDXDLoader::AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies,
                              double maxDistance, bool& notMatched) {
    if (assemblies)
        amflink::AssignNearestResin(resins ? *resins : amflink::NoResins(), *assemblies,
                                    maxDistance, true, notMatched);
    return true;
}
