/*
 * Default loader behaviour: resin hooks that do nothing and report success, one set of staged part
 * files per loader, and a failure helper that stores the reason and returns false, so a caller can
 * return its result directly.
 */
#include "AmfLink/BaseLoader.h"

#include "PartFiles.h"

CBaseLoader::CBaseLoader() : m_pParts(std::make_unique<CPartFiles>()) {}

CBaseLoader::~CBaseLoader() = default;

bool CBaseLoader::AssignResins(const ExtResinArray*, AssemblyArray*, double, bool&) {
    return true;
}

void CBaseLoader::CollectResins(std::string, std::vector<CExtResin*>*, std::vector<CAssembly**>) {}

bool CBaseLoader::CommitParts() {
    std::string error;
    if (!m_pParts->Commit(error))
        return Fail(error);
    return true;
}

bool CBaseLoader::Fail(std::string reason) {
    m_sError = std::move(reason);
    return false;
}
