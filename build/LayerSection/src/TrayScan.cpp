#include "TrayScan.h"

#include "LayerSection/JobPreview.h"

#include "SolidSlicer/SolidSlicer.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>

namespace {

std::string UserValue(const QxNode_* node, const char* key) {
    std::string value;
    if (node->GetPropertyUserData(key, value) != QxErrorNone)
        return {};
    return value;
}

bool IsAssemblyMark(const QxNode_* node) {
    return std::atoi(UserValue(node, "VxAssembly").c_str()) != 0;
}

// A group whose "Clone" is set and whose children are all models of one file
// (any case) turned the same way: its members share one model's slices.
bool IsCloneGroup(const QxNode_* group) {
    if (!group || !group->GetParentNode() || std::atoi(UserValue(group, "Clone").c_str()) == 0)
        return false;
    const QxNode_* first = nullptr;
    QxMatrix firstMatrix;
    for (const QxNode_* child = group->GetFirstChild(); child; child = child->GetNextNode()) {
        if (child->Kind() != 1 || child->NodeSubType() != QxNodeSubTypeFile)
            return false;
        QxMatrix m;
        child->GetPropertyMatrix(m);
        if (!first) {
            first = child;
            firstMatrix = m;
            continue;
        }
        if (strcasecmp(child->GetPropertyFileName().c_str(),
                       first->GetPropertyFileName().c_str()) != 0)
            return false;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                if (std::fabs(m.Data()[row * 4 + col] - firstMatrix.Data()[row * 4 + col]) >
                    0.0001f)
                    return false;
    }
    return first != nullptr;
}

bool IsExcluded(const QxNode_* node) {
    for (const QxNode_* n = node; n; n = n->GetParentNode())
        if (std::atoi(UserValue(n, "Exclude from Build").c_str()) == 1)
            return true;
    return false;
}

// `outer`: the outermost assembly of the unbroken chain of assemblies above
// the nearest one enclosing `node` (null when none); `inAssembly`: `node`
// itself is an assembly of that chain. A group of clones is no assembly.
void Visit(QxNode_* node, const std::filesystem::path& folder, TrayScan& scan,
           std::vector<QxNode_*>* nodes, const QxNode_* outer, bool inAssembly) {
    const bool cloneGroup = IsCloneGroup(node);
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
        if (child->Kind() != 1)
            continue; // boxes and helper geometry
        if (child->NodeSubType() != QxNodeSubTypeFile) {
            const bool assembly = IsAssemblyMark(child) && !IsCloneGroup(child);
            Visit(child, folder, scan, nodes, assembly && !inAssembly ? child : outer, assembly);
            continue;
        }
        ModelSource m;
        std::filesystem::path path(child->GetPropertyFileName());
        if (path.is_relative())
            path = folder / path;
        // The job queue server builds a job from the copies of its model
        // files that came with it, beside its tray: a file edited at its
        // first place after the job was queued is not the model the job was
        // checked and estimated with.
        if (IsBuildMode()) {
            const std::filesystem::path own = folder / path.filename();
            std::error_code ec;
            if (!own.filename().empty() && std::filesystem::is_regular_file(own, ec))
                path = own;
        }
        m.path = path.lexically_normal().string();
        std::string ext = path.extension().string();
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // A tray inserted as a model, and the tray's own node (the plate a
        // template draws), are no models of the job.
        if (ext == ".vtf" || ext == ".vrntf" || UserValue(child, "VxType") == "Tray")
            continue;
        m.isSlc = ext == ".slc";
        m.name = path.stem().string();
        m.nodeId = child->ID().GetString();
        m.trayKey = JobPreviewNodeKey(child);
        const QxMatrix placement = child->TrayPlacement();
        std::memcpy(m.matrix, placement.Data(), sizeof m.matrix);
        m.material = UserValue(child, "VxMaterial");
        for (int i = 0; i < kMaxCoatings; ++i) {
            const std::string key =
                i == 0 ? std::string("Coating Material") : "Coating Material" + std::to_string(i);
            m.coats[i] = UserValue(child, key.c_str());
        }
        const std::string style = UserValue(child, "Build Style");
        if (!style.empty())
            m.buildStyle = std::atoi(style.c_str());
        m.excluded = IsExcluded(child);
        m.validity = std::atoi(UserValue(child, "Validate Status").c_str());
        if (m.excluded)
            ++scan.excluded;
        if (cloneGroup)
            m.cloneGroupId = node->ID().GetString();
        if (const QxNode_* assembly = outer) {
            m.assemblyId = assembly->ID().GetString();
            auto group = std::find_if(scan.assemblies.begin(), scan.assemblies.end(),
                                      [&](const AssemblyGroup& g) { return g.id == m.assemblyId; });
            if (group == scan.assemblies.end()) {
                AssemblyGroup g;
                g.id = m.assemblyId;
                g.excluded = IsExcluded(assembly);
                // The colour master names a part by its node id.
                g.colorMasterMaterial = UserValue(assembly, "Assembly Color Master");
                scan.assemblies.push_back(std::move(g));
                group = scan.assemblies.end() - 1;
            }
            group->members.push_back(scan.models.size());
        }
        scan.models.push_back(std::move(m));
        if (nodes)
            nodes->push_back(child);
    }
}

// Each assembly's colour master, read as a node id while walking, becomes
// that part's material (none when the id names no part of the tray).
void ResolveColorMasters(TrayScan& scan) {
    for (AssemblyGroup& group : scan.assemblies) {
        const std::string id = std::move(group.colorMasterMaterial);
        group.colorMasterMaterial.clear();
        if (id.empty())
            continue;
        for (const ModelSource& m : scan.models)
            if (m.nodeId == id) {
                group.colorMasterMaterial = m.material;
                break;
            }
    }
}

} // namespace

TrayTree::TrayTree() = default;
TrayTree::~TrayTree() = default;
TrayTree::TrayTree(TrayTree&&) noexcept = default;
TrayTree& TrayTree::operator=(TrayTree&&) noexcept = default;

bool TrayTree::SceneValue(const char* section, const char* key, std::string& out) const {
    out.clear();
    return section && key && attributes.Get(section, key, out) == 0;
}

bool ScanTrayFile(const std::string& path, TrayScan& scan, TrayTree* keep) {
    scan = TrayScan{};
    QiProfile attributes;
    QReadVTF reader(keep ? &attributes : nullptr);
    unsigned flags = 0;
    // Read through the absolute path, so that the reader resolves the model
    // files against the tray's folder and not the working folder.
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    std::unique_ptr<QxNode_> root(reader.ReadFile(ec ? path.c_str() : absolute.c_str(), flags));
    if (!root) {
        scan.error = reader.GetError().empty() ? "the tray cannot be read" : reader.GetError();
        return false;
    }
    std::vector<QxNode_*> nodes;
    Visit(root.get(), std::filesystem::absolute(path).parent_path(), scan, keep ? &nodes : nullptr,
          nullptr, false);
    ResolveColorMasters(scan);
    if (keep) {
        keep->root = std::move(root);
        keep->attributes = std::move(attributes);
        keep->nodes = std::move(nodes);
    }
    return true;
}

void ScanTrayTree(QxNode_* root, const std::string& folder, TrayScan& scan,
                  std::vector<QxNode_*>* nodes) {
    scan = TrayScan{};
    if (nodes)
        nodes->clear();
    if (root)
        Visit(root, std::filesystem::path(folder), scan, nodes, nullptr, false);
    ResolveColorMasters(scan);
}

std::vector<std::string> TrayMaterialNames(const std::string& path) {
    TrayScan scan;
    std::vector<std::string> names;
    if (ScanTrayFile(path, scan))
        for (const ModelSource& m : scan.models)
            if (!m.excluded && !m.material.empty() &&
                std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                    return strcasecmp(n.c_str(), m.material.c_str()) == 0;
                }))
                names.push_back(m.material);
    if (names.size() > 3)
        names.resize(3);
    return names;
}

bool ReadTrayResins(const std::string& path, std::string& resin, std::string& support,
                    TrayScan* models) {
    TrayScan scan;
    TrayTree tree;
    resin.clear();
    support.clear();
    if (!ScanTrayFile(path, scan, &tree))
        return false;
    tree.SceneValue("Resin Type", "Color", resin);
    tree.SceneValue("Resin Type", "Support", support);
    if (models)
        *models = std::move(scan);
    return true;
}

int TrayJobType(const std::string& trayPath) {
    TrayScan scan;
    TrayTree tree;
    std::string text;
    if (!ScanTrayFile(trayPath, scan, &tree) ||
        !tree.SceneValue("Job Properties", "Job Type", text))
        return 255;
    const int type = platform::profile::ParseInt(text, 255);
    return type >= 0 && type <= 255 ? type : 255;
}
