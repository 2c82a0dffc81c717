#include "AmfLink/VrmlLoader.h"

#include "ResinMatching.h"

CVrmlLoader::~CVrmlLoader() = default;

bool CVrmlLoader::Load(std::string, std::string, AssemblyArray*) {
    return Fail("VRML97 scenes are not read yet");
}

bool CVrmlLoader::AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies,
                               double maxDistance, bool& notMatched) {
    if (assemblies)
        amflink::AssignNearestResin(resins ? *resins : amflink::NoResins(), *assemblies,
                                    maxDistance, false, notMatched);
    return true;
}
