#pragma once
// Loader of dental cases (".sxd", ".ortho"): a zip archive holding
// "DentalCase.xml" and enciphered payloads that a dental-case kit plug-in
// deciphers; one assembly of one part per payload.
// Thread rule: one thread at a time.
#include "AmfLink/BaseLoader.h"

class AMFLINK_API CDXDLoader : public CBaseLoader {
public:
    // `kitLibrary`: the kit plug-in's path (empty: no kit); `keyFile`: the
    // file holding the kit's private key.
    CDXDLoader(std::string kitLibrary, std::string keyFile);
    ~CDXDLoader() override;
    bool Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) override;
    // The nearest resin in colour for every part that has a colour.
    bool AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies, double maxDistance,
                      bool& notMatched) override;
    // True after a Load that failed because no kit is installed.
    bool HasNoKit() const { return m_bNoKit; }

private:
    std::string m_sKitLibrary;
    std::string m_sKeyFile;
    bool m_bNoKit = false;
};
