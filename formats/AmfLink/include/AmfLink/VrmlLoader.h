#pragma once
// Loader of VRML97 scenes (".wrl", gzip-compressed ".wrz"): one assembly per
// file, one ASCII STL part per Shape that gives triangles, in scene
// coordinates. Thread rule: one thread at a time.
#include "AmfLink/BaseLoader.h"

class AMFLINK_API CVrmlLoader : public CBaseLoader {
public:
    ~CVrmlLoader() override;
    bool Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) override;
    // The nearest resin in colour for every part.
    bool AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies, double maxDistance,
                      bool& notMatched) override;
};
