/*
 * Builds a map from lower-case template file names to tray records and keeps it in an archive for
 * later runs. Loading tries the archive first and falls back to scanning the folder. The scan
 * opens each template as the job preview's current document, finds its tray node, and copies two
 * bounding boxes and a file name out of it.
 */
#include "TrayTemplates.h"
#include "TextCase.h"

#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"

#include "LinkBase/VxBox.h"
#include "LinkBase/VxNode.h"
#include "QxBridge/QxBridge.h"
#include "_QxScene/QxNode_.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Minimum corner first, then maximum, so `to` needs room for six floats; a preview model's box
// pairs minimum and maximum per axis instead.
void CopyBox(const VxBox& from, float* to) {
    const float values[6] = {from.minX, from.minY, from.minZ, from.maxX, from.maxY, from.maxZ};
    std::copy(values, values + 6, to);
}

// The tray node of a tray: the child of the top marked as the tray, else the
// first box among them.
std::unique_ptr<VxNode> TrayNodeOf(QxNode_* root) {
    // Only a fallback: the loop goes on after a box is found, because a marked tray node further
    // along still wins.
    std::unique_ptr<VxNode> firstBox;
    for (QxNode_* child = root ? root->GetFirstChild() : nullptr; child;
         child = child->GetNextNode()) {
        std::unique_ptr<VxNode> node(GetNode(child));
        if (!node || node->IsNullNode())
            continue;
        if (bVxIsTrayNode(node.get()))
            return node;
        if (!firstBox && node->NodeType() == QxNodeTypeBox)
            firstBox = std::move(node);
    }
    return firstBox;
}

} // namespace

TrayTemplateMap ScanTemplateFolder(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that cannot be opened gives no entries instead of an
    // exception, and so an empty map.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) &&
            jobglance::Lower(entry.path().extension().string()) == ".vrntf")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting settles which of two names differing only in case
    // wins, the later one.
    std::sort(files.begin(), files.end());
    TrayTemplateMap map;
    if (files.empty())
        return map;
    // Each template opens as the preview's document: a window on the screen
    // would flash through them, so it steps aside until the scan is done.
    jobglance::IGlanceWindows* windows = jobglance::GetWindows();
    const bool wasShown = windows && windows->IsShown();
    if (wasShown)
        windows->Show(false);
    for (const std::filesystem::path& file : files) {
        CJobDocument* document = jobglance::OpenDocumentFile(file.string().c_str(), nullptr);
        if (!document)
            continue;
        std::unique_ptr<VxNode> tray = TrayNodeOf(document->Root());
        if (!tray)
            continue;
        CTrayData data;
        VxBox box;
        // `box` is reused, so the first result must be copied out before the second call
        // overwrites it.
        bVxGetTrayBoundingBox(tray.get(), box, true);
        CopyBox(box, data.box);
        bVxGetTrayBoundingBox(tray.get(), box, false);
        CopyBox(box, data.boxV);
        tray->GetPropertyFileName(data.fileName);
        map[jobglance::Lower(file.filename().string())] = std::move(data);
    }
    // No template stays the current document.
    jobglance::CloseAllDocuments();
    if (wasShown)
        windows->Show(true);
    return map;
}

TrayTemplateMap LoadOrScanTrayTemplates(const std::string& cfgPath, const std::string& folder) {
    std::string bytes, error;
    TrayTemplateMap map;
    if (platform::profile::ReadFile(cfgPath, bytes) &&
        LoadTrayTemplates({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, map,
                          error))
        return map;
    // Reached when the archive is unreadable or refused; the assignment replaces anything a failed
    // load left in the map.
    map = ScanTemplateFolder(folder);
    // An empty result is not stored, so the next call scans the folder again.
    if (!map.empty()) {
        const std::vector<uint8_t> stored = StoreTrayTemplates(&map);
        platform::profile::ReplaceFile(
            cfgPath, {reinterpret_cast<const char*>(stored.data()), stored.size()});
    }
    return map;
}
