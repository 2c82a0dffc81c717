#include "TrayScan.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <algorithm>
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

// The node's placement in the tray: its matrix, then each group's above it
// (row vectors: a point is multiplied from the left).
QxMatrix Placement(const QxNode_* node) {
    QxMatrix m;
    node->GetPropertyMatrix(m);
    for (const QxNode_* p = node->GetParentNode(); p && p->GetParentNode();
         p = p->GetParentNode()) {
        QxMatrix up;
        p->GetPropertyMatrix(up);
        m.Mult(up);
    }
    return m;
}

bool IsExcluded(const QxNode_* node) {
    for (const QxNode_* n = node; n; n = n->GetParentNode())
        if (std::atoi(UserValue(n, "Exclude from Build").c_str()) == 1)
            return true;
    return false;
}

void Visit(QxNode_* node, const std::filesystem::path& folder, TrayScan& scan,
           std::vector<QxNode_*>* nodes) {
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
        if (child->Kind() != 1)
            continue; // boxes and helper geometry
        if (child->NodeSubType() != QxNodeSubTypeFile) {
            Visit(child, folder, scan, nodes);
            continue;
        }
        ModelSource m;
        std::filesystem::path path(child->GetPropertyFileName());
        if (path.is_relative())
            path = folder / path;
        m.path = path.lexically_normal().string();
        std::string ext = path.extension().string();
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".vtf" || ext == ".vrntf")
            continue;
        m.isSlc = ext == ".slc";
        m.name = path.stem().string();
        m.nodeId = child->ID().GetString();
        const QxMatrix placement = Placement(child);
        std::memcpy(m.matrix, placement.Data(), sizeof m.matrix);
        m.material = UserValue(child, "VxMaterial");
        for (int i = 0; i < kMaxCoatings; ++i) {
            const std::string key =
                i == 0 ? std::string("Coating Material") : "Coating Material" + std::to_string(i);
            m.coats[i] = UserValue(child, key.c_str());
        }
        m.excluded = IsExcluded(child);
        if (m.excluded)
            ++scan.excluded;
        scan.models.push_back(std::move(m));
        if (nodes)
            nodes->push_back(child);
    }
}

} // namespace

bool ScanTrayFile(const std::string& path, TrayScan& scan) {
    scan = TrayScan{};
    QReadVTF reader(nullptr);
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
    Visit(root.get(), std::filesystem::absolute(path).parent_path(), scan, nullptr);
    return true;
}

void ScanTrayTree(QxNode_* root, const std::string& folder, TrayScan& scan,
                  std::vector<QxNode_*>* nodes) {
    scan = TrayScan{};
    if (nodes)
        nodes->clear();
    if (root)
        Visit(root, std::filesystem::path(folder), scan, nodes);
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
