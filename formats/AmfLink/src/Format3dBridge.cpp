/*
 * Picks a loader by file extension and runs the import through it: load, assign resins, commit the
 * part files. Each step runs only if the one before succeeded. Loader errors and exceptions both
 * end as a message and a failure kind, so nothing thrown inside the import reaches the caller. The
 * dental loader also gets its kit and key paths here, from the object's own settings or else from
 * the station's ini file.
 */
#include "AmfLink/Format3dBridge.h"

#include "AmfLink/AMFLoader.h"
#include "AmfLink/DXDLoader.h"
#include "AmfLink/VrmlLoader.h"

#include "VxBuildProperies/MaterialExports.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <exception>
#include <filesystem>
#include <memory>

namespace {

// The dental cases' scale from the machine ini; 0 without the file or key.
// Read in the C locale, so a German station reads "2.5" as 2.5.
float DentalCaseScale() {
    std::string folder;
    GetConfigFolder(folder, 0);
    if (folder.empty())
        return 0.0f;
    const std::string text =
        platform::profile::GetString(folder + "varno.ini", "Machine Settings", "DXDscale", "0.0");
    return float(platform::profile::ParseDouble(text));
}

std::string StationIniKey(const char* key) {
    return platform::profile::GetString(platform::folders::IniFolder() + "/VxStudio.ini", "Formats",
                                        key, "");
}

} // namespace

CFormat3dBridge::CFormat3dBridge(std::string path, std::string extension, std::string outputFolder)
    : m_sPath(std::move(path)), m_sExtension(std::move(extension)),
      m_sOutputFolder(std::move(outputFolder)) {
    // The loaders receive a folder that ends in a slash; an empty one stays empty.
    if (!m_sOutputFolder.empty() && m_sOutputFolder.back() != '/')
        m_sOutputFolder += '/';
}

CFormat3dBridge::~CFormat3dBridge() = default;

bool CFormat3dBridge::OnExternalFileLoading(const ExtResinArray* resins, AssemblyArray* assemblies,
                                            double maxDistance, bool& notMatched, float& scale) {
    // Results of an earlier call are cleared first. The scale stays 0 for every format but the
    // dental ones.
    scale = 0.0f;
    m_sError.clear();
    m_eFailure = kNone;
    std::unique_ptr<CBaseLoader> loader;
    try {
        // The comparison is exact, so "AMF" or ".amf" finds no loader and ends as kUnsupported.
        if (m_sExtension == "amf") {
            loader = std::make_unique<AMFLoader>();
        } else if (m_sExtension == "wrl" || m_sExtension == "wrz") {
            loader = std::make_unique<CVrmlLoader>();
        } else if (m_sExtension == "sxd" || m_sExtension == "ortho") {
            scale = DentalCaseScale();
            loader = std::make_unique<CDXDLoader>(
                m_sDentalKit.empty() ? StationIniKey("DentalKit") : m_sDentalKit,
                m_sDentalKey.empty() ? StationIniKey("DentalKey") : m_sDentalKey);
        } else {
            m_sError = "no loader takes the extension \"" + m_sExtension + "\"";
            m_eFailure = kUnsupported;
            return false;
        }
        std::error_code ec;
        if (!m_sOutputFolder.empty())
            std::filesystem::create_directories(m_sOutputFolder, ec);
        AssemblyArray scratch;
        // Without a caller's array the import still runs in full and writes its files; the
        // assemblies go into a local array and are dropped.
        AssemblyArray& target = assemblies ? *assemblies : scratch;
        const ExtResinArray noResins;
        // The dental loader has already committed inside Load, so for it this last commit finds an
        // empty list and succeeds.
        const bool done =
            loader->Load(m_sPath, m_sOutputFolder, &target) &&
            loader->AssignResins(resins ? resins : &noResins, &target, maxDistance, notMatched) &&
            loader->CommitParts();
        if (!done) {
            m_sError = loader->GetError();
            // The cast gives null for the other loaders, so only a dental import can report
            // kNoKit; every other loader failure is kInvalid.
            const auto* dental = dynamic_cast<const CDXDLoader*>(loader.get());
            m_eFailure = dental && dental->HasNoKit() ? kNoKit : kInvalid;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        m_sError = e.what();
    } catch (...) {
        m_sError = "the loader failed";
    }
    // Reached only after an exception, since each path through the try block returns.
    m_eFailure = kInvalid;
    return false;
}
