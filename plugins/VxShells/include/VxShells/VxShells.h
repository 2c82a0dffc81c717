#pragma once
// Separating one model into its shells (the disconnected bodies of its
// mesh), kept together as an assembly in place of the model and saved as
// model files into a folder; all of it one undo step "Split to Shells".
//
// Settings (section "VxShells" of "VxStudio.ini", read when the operation is
// made): "Mode" (2) 0 shells written to files only, 1 shells kept in the
// scene under an assembly and no files, 2 both and the model removed;
// "Flags" (4) and "Epsilon" (0.0001) handed to the toolkit;
// "FilesNameFormat" ("${Dir}/${File}_Shell${ID}.${Ext}").
// Thread rule: the scene's thread.
#include "VxShells/VxShellsExport.h"

#include "qxscene/QxShells.h"

#include <string>

class QxNode;

// The plug-in's strings by number: 1 "Select a destination directory." ..
// 5 "Split to Shells"; empty for another number.
VXSHELLS_API const char* VxShellsString(int id);

class VXSHELLS_API CShellsNode {
public:
    explicit CShellsNode(QxNode* node);

    // The part files' format (file form) for `folder`, empty in Mode 1.
    std::string FilesFormat(const std::string& folder) const;
    // The folder the dialog opens with (empty in Mode 1).
    std::string InitialFolder() const;
    // Separates the node; `format` names the shell files ("%1" the number;
    // empty: none). True when at least one shell took the model's place.
    bool Separate(const char* format);

    QxNode* GetNode() const { return m_pNode; }
    const QxShells& GetShells() const { return m_Shells; }
    // The shells added to the scene by the last separation.
    int GetShellNodeCount() const { return m_nAdded; }

    int m_nMode;
    unsigned m_nFlags;
    float m_fEpsilon;

private:
    QxShells m_Shells;
    QxNode* m_pNode;
    int m_nAdded = 0;
};
