#pragma once
// Loader of AMF documents (plain or zipped): one assembly per mesh, one
// binary STL part per volume, materials by the volumes' material ids.
// Thread rule: one thread at a time.
#include "AmfLink/BaseLoader.h"

class AMFLINK_API AMFLoader : public CBaseLoader {
public:
    ~AMFLoader() override;
    bool Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) override;
    // The first resin for every part without a material; fails without resins.
    bool AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies, double maxDistance,
                      bool& notMatched) override;
};
