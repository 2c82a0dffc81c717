#include "AmfLink/DXDLoader.h"

#include "ResinMatching.h"

CDXDLoader::CDXDLoader(std::string kitLibrary, std::string keyFile)
    : m_sKitLibrary(std::move(kitLibrary)), m_sKeyFile(std::move(keyFile)) {}

CDXDLoader::~CDXDLoader() = default;

bool CDXDLoader::Load(std::string, std::string, AssemblyArray*) {
    m_bNoKit = true;
    return Fail("no dental-case kit is installed");
}

bool CDXDLoader::AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies,
                              double maxDistance, bool& notMatched) {
    if (assemblies)
        amflink::AssignNearestResin(resins ? *resins : amflink::NoResins(), *assemblies,
                                    maxDistance, true, notMatched);
    return true;
}
