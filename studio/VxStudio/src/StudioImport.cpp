#include "StudioImport.h"

#include "VxStudio/StudioDoc.h"
#include "VxStudio/StudioMessages.h"

#include "AmfLink/Format3dBridge.h"
#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace studio_import {

std::string KindOfExtension(const std::string& ext) {
    if (ext == "amf")
        return "AMF";
    if (ext == "wrl" || ext == "wrz")
        return "VRML";
    if (ext == "sxd" || ext == "ortho")
        return "DXD";
    return {};
}

// The import's message of a failure: the file is invalid, or no loader (or
// no dental-case kit) takes it.
std::pair<int, const char*> FailureMessage(const std::string& kind, bool invalid) {
    namespace m = studio::msg;
    if (kind == "AMF")
        return invalid ? std::pair{m::kAmfInvalid, m::kAmfInvalidText}
                       : std::pair{m::kAmfNotSupported, m::kAmfNotSupportedText};
    if (kind == "VRML")
        return invalid ? std::pair{m::kVrmlInvalid, m::kVrmlInvalidText}
                       : std::pair{m::kVrmlNotSupported, m::kVrmlNotSupportedText};
    if (kind == "DXD")
        return invalid ? std::pair{m::kDxdInvalid, m::kDxdInvalidText}
                       : std::pair{m::kDxdNotSupported, m::kDxdNotSupportedText};
    return invalid ? std::pair{m::kFileInvalid, m::kFileInvalidText}
                   : std::pair{m::kFileNotSupported, m::kFileNotSupportedText};
}

bool IsFolder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
    return std::filesystem::is_directory(path, ec);
}

// One resin a tray material offers the bridge, with its colour written as
// the bridge's colour text ("255,128,0").
std::unique_ptr<CExtResin> MakeResin(const std::string& name, const VxColor& colour) {
    auto resin = std::make_unique<CExtResin>();
    resin->SetResinName(name);
    resin->SetResingMaterial(name);
    resin->SetResingData(name);
    const double rgb[3] = {double(colour.red), double(colour.green), double(colour.blue)};
    std::ostringstream text;
    for (int i = 0; i < 3; ++i) {
        resin->SetResinColorVal(i, rgb[i]);
        text << (i ? "," : "") << float(rgb[i]);
    }
    resin->SetResinColor(text.str());
    return resin;
}

// A material's own colour as the station keeps it for the views.
VxColor MaterialColour(const std::string& name) {
    QxColor colour;
    bVxGetMaterialColor(name.c_str(), colour, 2, true);
    VxColor out;
    out.red = colour.red;
    out.green = colour.green;
    out.blue = colour.blue;
    return out;
}

} // namespace studio_import

// The folder of one import's part files: "Temp-<kind>/<file name>/" in the
// data folder. An existing folder is reused; the parts outlive the import
// (the tray refers to them).
bool CVarnoStudioDoc::MakeImportFolder(std::string& out, const std::string& fileName,
                                       const std::string& ext) {
    const std::string data = platform::folders::DataFolder();
    const std::string kind = studio_import::KindOfExtension(ext);
    std::error_code ec;
    if (data.empty() || kind.empty() || !std::filesystem::is_directory(data, ec))
        return false;
    const std::filesystem::path kindFolder = std::filesystem::path(data) / ("Temp-" + kind);
    // The file name is one path component: it cannot lead out of the folder.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos)
        return false;
    const std::filesystem::path folder = kindFolder / fileName;
    if (!studio_import::IsFolder(kindFolder) || !studio_import::IsFolder(folder))
        return false;
    out = folder.string() + "/";
    return true;
}

// The resins the bridge may give the parts: the material mixes of the
// tray's materials when the mix database offers them (so that a part's
// colour can find a mix on a mixing printer), then the tray's materials.
void CVarnoStudioDoc::BuildTrayResinArray(ExtResinArray& resins,
                                          const std::vector<std::string>& trayResins) {
    std::vector<std::string> mixes;
    if (!trayResins.empty() && !ListMaterialMixes(trayResins, mixes, false))
        mixes.clear();
    for (const std::string& entry : mixes) {
        // "name\ncolour\nflag\ndescription"
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t to = entry.find('\n', from);
            fields.push_back(entry.substr(from, to == std::string::npos ? to : to - from));
            if (to == std::string::npos)
                break;
            from = to + 1;
        }
        const std::string& name = fields[0];
        if (name.empty())
            continue;
        VxColor colour;
        if (fields.size() > 1 && !fields[1].empty()) {
            // A hidden mix is no choice; a base material is when the tray
            // holds it (a white part on a tray of white stays white).
            if (fields.size() > 2 && std::atoi(fields[2].c_str()) == 0 &&
                std::find(trayResins.begin(), trayResins.end(), name) == trayResins.end())
                continue;
            const long value = std::strtol(fields[1].c_str(), nullptr, 10);
            colour.red = uint8_t(value & 0xFF);
            colour.green = uint8_t((value >> 8) & 0xFF);
            colour.blue = uint8_t((value >> 16) & 0xFF);
        } else {
            colour = studio_import::MaterialColour(name);
        }
        resins.push_back(studio_import::MakeResin(name, colour));
    }
    // The tray's own materials as well, when the list does not name them: a
    // part of a loaded material's colour is made of that material, not of
    // the nearest mix.
    for (const std::string& name : trayResins) {
        if (std::any_of(resins.begin(), resins.end(),
                        [&](const auto& r) { return r->GetResinName() == name; }))
            continue;
        resins.push_back(studio_import::MakeResin(name, studio_import::MaterialColour(name)));
    }
}

bool CVarnoStudioDoc::IsImportOf(const std::string& kind, const std::string& path) {
    return !kind.empty() && studio_import::KindOfExtension(studio_doc::Extension(path)) == kind;
}

bool CVarnoStudioDoc::LoadExternalModel(const std::string& path, ExternalModel& out) {
    const std::string ext = studio_doc::Extension(path);
    out.path = path;
    out.kind = studio_import::KindOfExtension(ext);
    m_bNotDentalCase = out.kind != "DXD";
    std::string folder;
    if (!MakeImportFolder(folder, std::filesystem::path(path).filename().string(), ext)) {
        m_sErrorFile = path;
        m_sError = "the import folder cannot be made in the data folder";
        return false;
    }
    CFormat3dBridge bridge(std::filesystem::absolute(path).lexically_normal().string(), ext,
                           folder);
    ExtResinArray resins;
    BuildTrayResinArray(resins, GetTrayMaterials());
    for (const auto& resin : resins)
        out.offered.push_back(resin->GetResinName());
    const double maxDistance = platform::profile::ParseDouble(
        platform::profile::GetString(platform::folders::IniFolder() + "/VxStudio.ini", "Config",
                                     "MatchingMaximumDistance", "100000"));
    if (!bridge.OnExternalFileLoading(&resins, &out.assemblies, maxDistance, out.notMatched,
                                      out.scale)) {
        const auto [id, text] = studio_import::FailureMessage(
            out.kind, bridge.GetFailure() == CFormat3dBridge::kInvalid);
        m_Ui.Message(id, text);
        m_sErrorFile = path;
        m_sError = bridge.GetError();
        return false;
    }
    // A scene without geometry (only prototypes, lights, views) reads
    // without fault but gives the tray nothing.
    if (out.assemblies.empty()) {
        m_sErrorFile = path;
        m_sError = "the file holds no model";
        return false;
    }
    for (const auto& assembly : out.assemblies)
        if (!assembly || assembly->GetAssembly()->empty()) {
            m_sErrorFile = path;
            m_sError = "the file holds an assembly without parts";
            return false;
        }
    return true;
}

void CVarnoStudioDoc::SetImportThickness(QxNode* node) {
    const MainFrame_Var* frame = GetMainFrmVar();
    float t = 0, p = 0;
    if (frame) {
        int pedestal = frame->doPedestal;
        std::string text;
        if (GetScene().GetUserData("Improve support", "Build Pedestal", text) == QxErrorNone)
            pedestal = std::atoi(text.c_str());
        const int style = frame->Style;
        t = style >= 0 && style < 4 ? frame->thickening_supp[style] : 0.0f;
        p = pedestal ? frame->PedestThick : 0.0f;
    }
    node->SetPropertyUserData(
        "VxThickness", platform::format::Format("%g , %g , %g, %g , %g , %g", double(t), double(t),
                                                double(p), double(t), double(t), 0.0)
                           .c_str());
}

QxNode* CVarnoStudioDoc::InsertExtModel(const CExtModel& part, QxNode* parent, float scale,
                                        const std::vector<std::string>& available) {
    QxMatrix matrix;
    matrix.Ident();
    if (scale > 0)
        matrix.Scale(scale, scale, scale);
    QxNode* node =
        parent->InsertFile(part.GetStlPath().c_str(), &matrix, nullptr, QxNode::kAfterLast);
    if (!node)
        return nullptr;
    if (bVxIsAssemblyNode(parent))
        node->SetSysData("LockMode", "1022");
    // A part the bridge gave no material (dental cases) takes the tray's
    // default material, the first resin the tray offers, as the material
    // check would give it: "no material" is no material the printer holds.
    // A part of a material the tray cannot build (the file's own name of a
    // colour no tray material matched) takes the tray's default, as the
    // tray would on opening: what is inserted is what is built.
    std::string material = part.GetMaterial();
    if (material == "NoMaterial" ||
        (!available.empty() && !CanBuildMaterial(material, available))) {
        const std::vector<std::string> materials = GetTrayMaterials();
        material = !available.empty()  ? available.front()
                   : materials.empty() ? std::string()
                                       : materials.front();
    }
    bVxSetMaterial(node, material.c_str());
    const MainFrame_Var* frame = GetMainFrmVar();
    node->SetPropertyUserData("Grid Style", std::to_string(frame ? frame->Grid_style : 0).c_str());
    SetImportThickness(node);
    return node;
}

bool CVarnoStudioDoc::InsertAssemblies(ExternalModel& model, std::vector<QxNode*>& inserted,
                                       std::vector<QxNode*>& groups) {
    QxScene& scene = GetScene();
    // The station's materials first (the first is the default), then the
    // mixes and materials the bridge was offered.
    std::vector<std::string> buildable = GetAvailableResinsList(false);
    if (!buildable.empty())
        buildable.insert(buildable.end(), model.offered.begin(), model.offered.end());
    QxNode* root = scene.GetFirstTopNode();
    for (const auto& assembly : model.assemblies) {
        const CAssembly::PartList& parts = *assembly->GetAssembly();
        QxNode* parent = root;
        if (parts.size() >= 2) {
            QxNodeData data;
            data.SetUserData("VxAssembly", "1");
            QxMatrix identity;
            identity.Ident();
            parent = root->InsertGroupNode(&identity, &data, QxNode::kAfterLast);
            if (!parent) {
                m_sErrorFile = model.path;
                m_sError = scene.GetLastError();
                return false;
            }
            groups.push_back(parent);
            parent->SetSysData("OrgFname", assembly->GetModelName().c_str());
            parent->SetSysData("ObjName", assembly->GetModelName().c_str());
            parent->InsertStart();
        }
        for (const auto& part : parts) {
            QxNode* node = InsertExtModel(*part, parent, model.scale, buildable);
            if (!node) {
                if (parent != root)
                    parent->InsertEnd();
                m_sErrorFile = model.path;
                m_sError = scene.GetLastError();
                return false;
            }
            inserted.push_back(node);
        }
        if (parent != root)
            parent->InsertEnd();
    }
    return true;
}
