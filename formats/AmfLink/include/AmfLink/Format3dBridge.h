#pragma once
// Turns one model file of a foreign format into STL part files in a folder
// the caller chose, grouped in assemblies, with materials matched to the
// caller's resins. One bridge per file and call.
// Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"
#include "AmfLink/BaseLoader.h"

#include <string>

class AMFLINK_API CFormat3dBridge {
public:
    enum Failure { kNone = 0, kUnsupported, kInvalid, kNoKit };

    // `extension`: lower case, without the dot; `outputFolder` receives the
    // part files (a "/" is added when it does not end in one).
    CFormat3dBridge(std::string path, std::string extension, std::string outputFolder);
    CFormat3dBridge(const CFormat3dBridge&) = default;
    CFormat3dBridge& operator=(const CFormat3dBridge&) = default;
    virtual ~CFormat3dBridge();

    // Runs the loader of the extension and matches the resins. The caller
    // owns `resins` and everything appended to `assemblies`, also on failure;
    // `notMatched` is written only by the matching; `scale` is the dental
    // cases' scale, else 0. False with GetError() and GetFailure() set; the
    // output folder then holds no file of this import.
    bool OnExternalFileLoading(const ExtResinArray* resins, AssemblyArray* assemblies,
                               double maxDistance, bool& notMatched, float& scale);

    // Overrides of "[Formats] DentalKit" and "DentalKey" of "VxStudio.ini".
    void SetDentalKit(std::string library) { m_sDentalKit = std::move(library); }
    void SetDentalKey(std::string keyFile) { m_sDentalKey = std::move(keyFile); }

    const std::string& GetError() const { return m_sError; }
    Failure GetFailure() const { return m_eFailure; }

private:
    std::string m_sPath;
    std::string m_sExtension;
    std::string m_sOutputFolder;
    std::string m_sDentalKit;
    std::string m_sDentalKey;
    std::string m_sError;
    Failure m_eFailure = kNone;
};
