#pragma once
// The tray application's model-file dialogs on the framework's own:
// - CVxModelFileInsertDialog adds "Automatic Placement" (the stored option
//   follows the box) and "Assembly" (shown in multi-material mode only);
// - CVarnoModelFileInsertDialog, the tray's insert dialog, adds "Orient
//   Automaticaly" and, for model assembly packages, the list of the
//   materials their comments name;
// - CVxModelFileOpenDialog hides the extents while a tray is chosen.
// What the user sets is read back through Request() once the dialog ended
// with its insert button.
// Thread rule: main thread.
#include "VxStudio/StudioDoc.h"

#include "qwgenapp/CQModelFileDialog.h"

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;

class CVxModelFileInsertDialog : public CQModelFileInsertDialog {
    Q_OBJECT
public:
    // `multiMaterial`: the application's multi-material mode.
    CVxModelFileInsertDialog(CQRenderDoc* doc, bool multiMaterial, QWidget* parent);

    bool MakeAssembly() const;
    // Whether a type counts as a tray (tray documents and packages).
    static bool IsTrayType(int type);

protected:
    QWidget* Extra() const { return m_pExtra; }
    QCheckBox* AssemblyBox() const { return m_pAssembly; }
    bool MultiMaterial() const { return m_bMultiMaterial; }

private:
    QWidget* m_pExtra;
    QCheckBox* m_pAutoPlacement; // 1022
    QCheckBox* m_pAssembly;      // 1023
    bool m_bMultiMaterial;
};

class CVarnoModelFileInsertDialog : public CVxModelFileInsertDialog {
    Q_OBJECT
public:
    // `autoOrient` is the caller's: the box 1024 writes it.
    CVarnoModelFileInsertDialog(CQRenderDoc* doc, bool multiMaterial, int* autoOrient,
                                QWidget* parent);

    // The files, copies, units and boxes as the dialog ended.
    struct Request {
        std::vector<std::string> files;
        InsertOptions options;
    };
    Request GetRequest() const;
    // The materials the selected packages' comments name, each package's in
    // turn (the same name again for each package naming it), and the last
    // mix part read.
    const std::vector<std::string>& Materials() const { return m_Materials; }
    const std::string& MixPart() const { return m_sMixPart; }
    // The file type the dialog shows now: the chosen file's, else the
    // chosen filter's.
    int ShownType() const;

protected:
    void OnInitDone() override;
    void OnFileNameChange(const QString& path) override;
    void OnTypeChange(const QString& filter) override;
    void OnInsert() override;

private:
    void UpdateControls();
    void PreviewMaterials();

    QLabel* m_pMaterialsLabel; // 1028
    QListWidget* m_pMaterials; // 1031
    QCheckBox* m_pOrient;      // 1024
    int* m_pAutoOrient;
    std::vector<std::string> m_Materials;
    std::string m_sMixPart;
};

class CVxModelFileOpenDialog : public CQModelFileOpenDialog {
    Q_OBJECT
public:
    explicit CVxModelFileOpenDialog(QWidget* parent);

protected:
    void OnInitDone() override;
    void OnFileNameChange(const QString& path) override;
    void OnTypeChange(const QString& filter) override;

private:
    void UpdateControls();
};
