/*
 * Turns an AMF document into binary STL files, one per volume, and groups them in one assembly per
 * mesh. The document is read and checked as a whole before the first part is written, so the
 * geometry code can rely on its indices. Finished assemblies reach the caller only when the whole
 * file has succeeded; matching resins is a separate, later call on those assemblies.
 */
#include "AmfLink/AMFLoader.h"

#include "AmfDocument.h"
#include "PartFiles.h"
#include "ResinMatching.h"
#include "SourceNames.h"

AMFLoader::~AMFLoader() = default;

namespace {

// Meshes are numbered by a running count over the file and volumes within
// their mesh; a "_" goes between the two numbers whenever either has two
// digits or more, so that no two parts of one file share a name
// (house_AMF_00.stl, house_AMF_10.stl, house_AMF_1_10.stl, house_AMF_11_0.stl).
std::string AmfPartName(const std::string& assemblyName, std::size_t mesh, std::size_t volume) {
    // Without the separator, mesh 1 with volume 10 and mesh 11 with volume 0 would both end in
    // "110"; with it they end in "1_10" and "11_0".
    const char* separator = mesh >= 10 || volume >= 10 ? "_" : "";
    return assemblyName + separator + std::to_string(volume) + ".stl";
}

// Looks the corners up without a bounds check, which holds because ReadAmfFile refuses a document
// with an index outside its mesh.
std::vector<amflink::Facet> AmfVolumeFacets(const amflink::AmfMesh& mesh,
                                            const amflink::AmfVolume& volume) {
    std::vector<amflink::Facet> facets;
    facets.reserve(volume.triangles.size());
    for (const auto& t : volume.triangles)
        facets.push_back(
            amflink::MakeFacet(mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]));
    return facets;
}

} // namespace

bool AMFLoader::Load(std::string path, std::string outputFolder, AssemblyArray* assemblies) {
    amflink::AmfDocument document;
    std::string error;
    if (!amflink::ReadAmfFile(path, document, error))
        return Fail(error);
    if (!outputFolder.empty() && outputFolder.back() != '/')
        outputFolder += '/';
    const std::string base = amflink::BaseNameOf(path);
    std::size_t meshNumber = 0;
    // Collected apart from the caller's array, so that a part that cannot be written leaves that
    // array as it was.
    AssemblyArray made;
    for (const auto& object : document.objects) {
        for (const auto& mesh : object) {
            auto assembly = std::make_unique<CAssembly>();
            const std::string name = outputFolder + base + "_AMF_" + std::to_string(meshNumber);
            for (std::size_t k = 0; k < mesh.volumes.size(); ++k) {
                const std::vector<amflink::Facet> facets = AmfVolumeFacets(mesh, mesh.volumes[k]);
                const std::string partPath = AmfPartName(name, meshNumber, k);
                if (!PartFiles().Write(
                        partPath, [&](std::FILE* f) { return amflink::WriteBinaryStl(f, facets); },
                        error))
                    return Fail(error);
                const amflink::AmfVolume& volume = mesh.volumes[k];
                assembly->AddTreeNode(std::make_unique<CExtModel>(
                    partPath, volume.hasMaterial ? volume.material : "NoMaterial", "NoColor",
                    nullptr));
            }
            assembly->SetModelName(name);
            made.push_back(std::move(assembly));
            // Counts on across objects because the number is part of the file names; restarting it
            // per object would give two objects the same paths.
            ++meshNumber;
        }
    }
    if (assemblies)
        for (auto& assembly : made)
            assemblies->push_back(std::move(assembly));
    return true;
}

bool AMFLoader::AssignResins(const ExtResinArray* resins, AssemblyArray* assemblies, double,
                             bool& notMatched) {
    if (!assemblies)
        return true;
    std::string error;
    // A null resin list is matched as an empty one.
    if (!amflink::AssignFirstResin(resins ? *resins : amflink::NoResins(), *assemblies, notMatched,
                                   error))
        return Fail(error);
    return true;
}
