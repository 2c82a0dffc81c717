/*
 * Turns a package into scene nodes and back, and hands out its stored picture. Writing starts with
 * the text scene in a private temporary folder, because writing the records also fills the list of
 * model files to pack; scene, picture and models are then zipped in that order into a partial file
 * that is renamed over the target. Reading unpacks beside the package and feeds the records into
 * the caller's node until the text ends or the callback cancels. The picture alone is fetched
 * through memory, without unpacking any model.
 */
#include "QCModelFileASM.h"

#include "AsmText.h"

#include "VxGen/VxNodes.h"

#include "_QxScene/QZip.h"
#include "platform/Prompt.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace qcmodel_file_asm {

namespace fs = std::filesystem;

const char* const kCannotImport =
    "You cannot currently import this file. Possible reasons are:\r\n\r\n\t- The folder that "
    "contains this file is set as \"read only.\"\r\n\t- Communications problems prevent "
    "accessing the file or the destination folder.\r\n\t- The file is corrupted.";

// Runs only for a file that did open, as unique_ptr skips its deleter on null. The result of
// fclose is dropped, so whoever writes must flush and check before the file goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A folder of its own for one call, removed with everything in it: two
// packages written at once never share "asmpack.qxs" or "preview.bmp".
class CPrivateFolder {
public:
    // mkdtemp fills in the X's in place and creates the folder; when it fails the path stays
    // empty, which callers must test before use.
    CPrivateFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "qdbvrndf-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_sPath = pattern;
    }
    // An empty path, after a failed creation or a Release, means there is nothing to remove.
    ~CPrivateFolder() {
        std::error_code ignored;
        if (!m_sPath.empty())
            fs::remove_all(m_sPath, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;
    const std::string& Path() const { return m_sPath; }
    // The folder stays; its new owner removes it.
    std::string Release() { return std::exchange(m_sPath, std::string()); }

private:
    std::string m_sPath;
};

// A stored picture is 128 x 128 (49,206 bytes as written); anything near a
// megabyte is no picture of ours.
constexpr uint64_t kPreviewLimit = 1 << 20;

std::string SceneData(const QxScene& scene, const char* key) {
    std::string value;
    scene.GetUserData("Resin Type", key, value);
    return value;
}

// Looks at the children only, never at `node` itself, so a caller holding a single model has to
// add its material on its own. The set drops duplicates and keeps the names sorted.
void UsedMaterials(const QxNode& node, std::set<std::string>& used) {
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const QxNode* child = node.GetChild(i);
        // Models are of the group type too; IsModel tells them from plain groups, which are
        // descended into.
        if (child->GetType() != QxNode::kTypeGroup)
            continue;
        if (!child->IsModel()) {
            UsedMaterials(*child, used);
            continue;
        }
        const std::string material = sVxGetMaterial(child, false);
        if (!material.empty())
            used.insert(material);
        // A coating counts only when its flag is a non-zero number and a material is named; an
        // empty flag reads as 0.
        std::string coating, coated;
        child->GetPropertyUserData("Do Coating", coating);
        child->GetPropertyUserData("Coating Material", coated);
        if (std::atoi(coating.c_str()) != 0 && !coated.empty())
            used.insert(coated);
    }
}

std::string Comment(const QxNode& node) {
    const QxScene& scene = *node.GetScene();
    std::string first = SceneData(scene, "Color"), second = SceneData(scene, "Resin2");
    const std::string third = SceneData(scene, "Resin3"), support = SceneData(scene, "Support");
    std::set<std::string> used;
    if (node.IsModel()) {
        const std::string m = sVxGetMaterial(&node, false);
        if (!m.empty())
            used.insert(m);
    } else {
        UsedMaterials(node, used);
    }
    // Keeps the scene's own names before `first` and `second` change. With Gray and Blue listed
    // and only Blue used, Blue moves to the first line and the second becomes ","; the last loop
    // still finds Blue in `listed` and does not repeat it. If only Red is used, neither branch
    // applies: Gray and Blue stay and Red follows as a further line.
    const std::string listed[3] = {first, second, third};
    if (used.size() == 1 && (*used.begin() == first || *used.begin() == second)) {
        first = *used.begin();
        second.clear();
    } else if (used.size() != 1) {
        for (const std::string& m : listed)
            if (!m.empty())
                used.insert(m);
    }
    auto orComma = [](const std::string& s) { return s.empty() ? std::string(",") : s; };
    std::string text = "Packed Assembly File\n" + first + "\n" + orComma(second) + "\n" +
                       orComma(third) + "\n" + orComma(support);
    for (const std::string& m : used)
        if (m != listed[0] && m != listed[1] && m != listed[2])
            text += "\n" + m;
    return text;
}

} // namespace qcmodel_file_asm

int QCModelFileASM::Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) {
    namespace fs = std::filesystem;
    if (!path || !node)
        return 0;
    // Stands in for a null callback, so that the calls below need no test.
    QCModelFileReadCallback quiet;
    QCModelFileReadCallback& cb = callback ? *callback : quiet;
    // For "jobs/pack.vrndf" the models go to "jobs/pack", and "pack" is the title handed to the
    // records.
    const fs::path package(path);
    // The models stay beside the package, in the folder of its name.
    const std::string folder = (package.parent_path() / package.stem()).string();
    std::error_code ec;
    fs::create_directories(folder, ec);
    QZip zip;
    if (!zip.bUnZip(path, folder.c_str(), "*.*", 1)) {
        platform::prompt::ShowMessage(qcmodel_file_asm::kCannotImport);
        return 0;
    }
    const std::string scenePath = folder + "/asmpack.qxs";
    int result = 0;
    {
        // The enclosing block closes the scene file before the clean-up below removes it.
        std::unique_ptr<std::FILE, qcmodel_file_asm::FileCloser> file(
            std::fopen(scenePath.c_str(), "rb"));
        if (file) {
            textscene::CLineReader lines(file.get());
            cb.ShowProgress(1);
            cb.AllowCancel(1);
            if (textscene::ReadHeader(lines, "QXS")) {
                asm_text::ReadContext c{&lines, &cb, folder, package.stem().string()};
                cb.Progress(0);
                // Cancelling is asked before each top-level record. The result is 1 once the
                // header was accepted, even if no record was inserted.
                while (!lines.AtEnd() && !cb.IsCancelled())
                    asm_text::ReadRecord(c, *node, true);
                result = 1;
            }
        }
    }
    // Also reached after a bad header. The error_code forms do not throw, so a package without a
    // picture passes through here quietly.
    fs::remove(folder + "/preview.bmp", ec);
    fs::remove(scenePath, ec);
    fs::remove(folder, ec); // only when no model stayed
    return result;
}

int QCModelFileASM::Write(const char* path, QxNode* node, void* /*callback*/) {
    // Declared first and so destroyed last: every return below takes the temporary files with it.
    qcmodel_file_asm::CPrivateFolder work;
    if (!path || !node || work.Path().empty())
        return 0;
    const std::string scenePath = work.Path() + "/asmpack.qxs";
    asm_text::FileList files;
    {
        std::unique_ptr<std::FILE, qcmodel_file_asm::FileCloser> out(
            std::fopen(scenePath.c_str(), "wb"));
        if (!out || std::fputs("QXS1.0\r\n", out.get()) < 0)
            return 0;
        // The root is never a record itself, only its children are; a group or model below it goes
        // in as one record.
        if (node->GetType() != QxNode::kTypeGroup || node->GetSubType() == QxNode::kSubRoot) {
            // The whole tray, or, when some of its models are selected, the
            // selection (as the toolkit writes the selection of a tray).
            std::vector<QxNode*> written;
            // Whether anything is selected is known only after all children were seen, hence two
            // passes. Of a, b and c with b selected only b is written; with none selected, all
            // three.
            bool selection = false;
            for (int i = 0; i < node->GetChildCount(); ++i)
                if (QxNode* child = node->GetChild(i); asm_text::IsWritten(child)) {
                    written.push_back(child);
                    selection =
                        selection || (node->GetScene() && node->GetScene()->IsSelectedNode(child));
                }
            // `selection` can be true only if the node has a scene, so the scene is used here
            // without a test.
            for (QxNode* child : written)
                if (!selection || node->GetScene()->IsSelectedNode(child))
                    asm_text::WriteRecord(out.get(), *child, files);
        } else {
            asm_text::WriteRecord(out.get(), *node, files);
        }
        // Buffered text may fail to reach the disk only now; closing the file would not report it.
        if (std::fflush(out.get()) != 0)
            return 0;
    }
    std::vector<std::string> entries{scenePath};
    const std::string preview = work.Path() + "/preview.bmp";
    // The picture is optional: when it cannot be made, the package is written without it.
    if (node->CreateIcon(preview.c_str(), 128, 128) == QxErrorNone)
        entries.push_back(preview);
    // A model stored under another name than its own goes in as a copy of
    // that name.
    for (const auto& [source, stored] : files.files) {
        const std::string name = std::filesystem::path(source).filename().string();
        if (name == stored) {
            entries.push_back(source);
            continue;
        }
        const std::string copy = work.Path() + "/" + stored;
        std::error_code ec;
        // One model that cannot be copied ends the write before the target is touched.
        if (!std::filesystem::copy_file(source, copy, ec))
            return 0;
        entries.push_back(copy);
    }
    QZip zip;
    zip.SetComment(qcmodel_file_asm::Comment(*node).c_str());
    // Written beside the package and renamed over it whole.
    const std::string partial = std::string(path) + ".partial";
    std::error_code ec;
    // A partial file left by a broken-off run must not become the base of the new archive.
    std::filesystem::remove(partial, ec);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!zip.bZip(partial.c_str(), nullptr, entries[i].c_str(), 0, 0, i > 0 ? 1 : 0)) {
            std::filesystem::remove(partial, ec);
            return 0;
        }
    // The partial file lies in the target's folder, so the rename stays on one file system; until
    // here an older package is unchanged.
    std::filesystem::rename(partial, path, ec);
    return ec ? 0 : 1;
}

int QCModelFileASM::Preview(const char* path, QCModelFilePreview* preview) {
    if (!path || !preview)
        return 0;
    // Read in memory, so that no entry name of the package becomes a path,
    // and written into a folder of the call's own.
    std::vector<unsigned char> picture;
    QZip zip;
    if (!zip.bUnZipToBytes(path, "preview.bmp", picture, qcmodel_file_asm::kPreviewLimit) ||
        picture.empty())
        return 0;
    // Made only once there is a picture, so a package without one creates no folder.
    qcmodel_file_asm::CPrivateFolder folder;
    if (folder.Path().empty())
        return 0;
    const std::string file = folder.Path() + "/preview.bmp";
    {
        std::unique_ptr<std::FILE, qcmodel_file_asm::FileCloser> out(
            std::fopen(file.c_str(), "wb"));
        if (!out || std::fwrite(picture.data(), 1, picture.size(), out.get()) != picture.size() ||
            std::fflush(out.get()) != 0)
            return 0;
    }
    std::error_code ec;
    // The folder of an earlier preview goes only now that the new picture is complete; a failure
    // above leaves the record as it was.
    if (!preview->folder.empty())
        std::filesystem::remove_all(preview->folder, ec);
    // Release empties the folder's path, so `file` had to be built before it.
    preview->folder = folder.Release();
    preview->path = file;
    preview->flag = 1;
    return 1;
}
