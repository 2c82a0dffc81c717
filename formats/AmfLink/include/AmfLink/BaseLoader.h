#pragma once
// The base of the format loaders. A loader writes the part files of one
// source file under temporary names beside their final ones; CommitParts
// renames them all into place, and a loader destroyed without a commit
// removes them, so an import lands whole or not at all.
// Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"
#include "AmfLink/Assembly.h"
#include "AmfLink/ExtResin.h"

#include <memory>
#include <string>
#include <vector>

class CPartFiles;

using ExtResinArray = std::vector<std::unique_ptr<CExtResin>>;
using AssemblyArray = std::vector<std::unique_ptr<CAssembly>>;

class AMFLINK_API CBaseLoader {
public:
    CBaseLoader();
    CBaseLoader(const CBaseLoader&) = delete;
    CBaseLoader& operator=(const CBaseLoader&) = delete;
    virtual ~CBaseLoader();

    // Reads `path`, writes its parts (staged) into `outputFolder` and appends
    // new assemblies to `assemblies`. False with GetError() set.
    virtual bool Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) = 0;
    // Gives the parts materials from the resins; the base does nothing. False
    // (GetError() set) when the rule cannot be applied.
    virtual bool AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies,
                              double maxDistance, bool& notMatched);
    // Not used by the bridge; the base does nothing.
    virtual void CollectResins(std::string machineName, std::vector<CExtResin*>* resins,
                               std::vector<CAssembly**> assemblies);

    // Renames every staged part file to its final name; false (GetError()
    // set) when one cannot be, and then none of them stays.
    bool CommitParts();
    const std::string& GetError() const { return m_sError; }

protected:
    CPartFiles& PartFiles() { return *m_pParts; }
    bool Fail(std::string reason);

private:
    std::unique_ptr<CPartFiles> m_pParts;
    std::string m_sError;
};
