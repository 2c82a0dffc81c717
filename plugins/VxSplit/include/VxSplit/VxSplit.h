#pragma once
// Splitting one model of a tray into parts along a grid of planes, by a part
// size or by a number of parts per axis, with gaps between the parts and the
// parts saved as model files into a folder; all of it one undo step "Split".
//
// Settings (section "VxSplit" of "VxStudio.ini", read when the operation is
// made): "Mode" (2) 0 parts written to files only, 1 parts added beside the
// model and no files, 2 both and the model removed; "Flags" (7) handed to the
// toolkit; "WorldCoord" (1) 1 cuts along the tray's axes, 0 along the
// model's own; "Zoom" (1) bit 1 zooms the view to the work area before the
// split, bit 0 after it; "GapX", "GapY", "GapZ" (0) added between parts;
// "FilesNameFormat" ("${Dir}/${File}_Part${ID}.${Ext}").
// Thread rule: the scene's thread.
#include "VxSplit/VxSplitExport.h"

#include "qxscene/QxEvents.h"
#include "qxscene/QxSplit.h"

#include <functional>
#include <string>

class QxNode;

// The plug-in's strings by number: 1 "Select a destination directory." ..
// 7 "Split size should be greater than 0."; empty for another number.
VXSPLIT_API const char* VxSplitString(int id);

// The part files' name format of `node` as the toolkit takes it ("%1" for the
// part number), or empty when the node has no file. The format is the key
// "FilesNameFormat" of `section` (a "\" read as "/"), else `fallback`.
// File form (fileForm true): the format's file name placed in `folder`.
// Folder form: `folder` becomes the folder of the node's file first, and the
// folder of the expanded format is returned.
// "${Dir}" is the folder, "${File}" the node file's base name, "${Ext}" its
// extension without the dot, "${ID}" the part number.
VXSPLIT_API std::string VxExpandFilesFormat(const QxNode* node, const char* section,
                                            const char* fallback, std::string& folder,
                                            bool fileForm);

// The questions of the destination folder check, answered by a window or by
// a caller without one.
class VXSPLIT_API VxFolderPrompts {
public:
    enum Answer { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };
    virtual ~VxFolderPrompts() = default;
    // String `id` asked with Yes, No and Cancel (yesNoCancel) or OK and Cancel.
    virtual int Ask(int id, bool yesNoCancel) = 0;
    // Shows string `id` (an information or warning box with OK).
    virtual void Tell(int id) = 0;
    // The folder dialog from `folder`; false when nothing was chosen.
    virtual bool Browse(std::string& folder) = 0;
};

// The destination folder check: a folder that does not exist is accepted;
// an existing one is asked about (string 3: Yes takes it when writable, No
// browses for another); an unwritable one is told (string 2: OK browses).
// True when `folder` (perhaps another chosen meanwhile) is accepted.
VXSPLIT_API bool VxCheckDestinationFolder(std::string& folder, VxFolderPrompts& prompts);
// The check, then the folder made when it does not exist (string 2 told when
// that fails). True when the folder is ready for the files.
VXSPLIT_API bool VxPrepareDestinationFolder(std::string& folder, VxFolderPrompts& prompts);

// The split operation of one node.
class VXSPLIT_API CSplitNode : public QxEvents {
public:
    explicit CSplitNode(QxNode* node);
    ~CSplitNode() override;

    // Cuts the node into parts of `partSize` (tray or own frame by
    // WorldCoord) in one undo step "Split", the automatic layout and lay-on
    // off meanwhile. `format` names the part files ("%1" the number; empty:
    // none). 1 done (also when no plane falls inside the model), 0 failed.
    int Split(const float partSize[3], const char* format);

    void OnNodeAdded(QxNode* node) override;

    QxNode* GetNode() const { return m_pNode; }
    const QxSplit& GetSplit() const { return m_Split; }
    int GetPartCount() const { return m_nCount; }
    // The flag argument of the toolkit's box and matrix calls.
    int BoxFlag() const { return 1 - m_nWorldCoord; }

    int m_nMode;
    unsigned m_nFlags;
    int m_nWorldCoord;
    int m_nZoom;
    float m_fGap[3];
    // Sends a view command by name ("ViewZoomWorkArea"); unset without a view.
    std::function<void(const char*)> m_SendCommand;

private:
    QxSplit m_Split;
    QxNode* m_pNode;
    QxNode* m_pParent = nullptr;
    int m_nCount = 0;
    QxBBox m_Source;
    float m_fSize[3] = {0, 0, 0};
};

// The data of the "Split Object" dialog and its rules, without the window.
struct VXSPLIT_API VxSplitChoice {
    int byNumber = 0; // 0 split by size, 1 by number
    std::string folder;
    float tray[3] = {320, 320, 200};
    float object[3] = {0, 0, 0};
    float size[3] = {320, 320, 200};
    float count[3] = {1, 1, 1};

    // The dialog's opening: the folder (unless Mode 1), the tray size less
    // the tray offsets, by size when there is a tray box, the object's size,
    // the split size from the tray and the numbers of parts from both.
    void Init(const CSplitNode& op);
    // After a size or number field was left.
    void Recompute();
    // "Default": the split size takes the tray size.
    void Default();
    // OK's checks: 0 accepted, else the string to show (4, 5 or 7) with the
    // field to focus in `field` (0-2 the split sizes, 3-5 the numbers).
    int Check(int& field) const;
    // The size of one part.
    void PartSize(float out[3]) const;
};
