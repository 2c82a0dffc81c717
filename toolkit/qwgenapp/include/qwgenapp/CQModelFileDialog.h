#pragma once
// The model-file dialogs: Qt's own (non-native) file dialog with extra
// controls below it: the units of the file, the number of copies (insert),
// the chosen file's extents and a picture of it, and a widget the caller
// supplies (SetTemplate). The file types offered are the scene's readers'
// and its reader plug-ins', and the tray files.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QFileDialog>

#include <string>
#include <vector>

class CQRenderDoc;
class QComboBox;
class QLabel;
class QSpinBox;

class QWGENAPP_API CQModelFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // What the dialog read of the chosen file.
    struct Info {
        bool bRead = false;
        float extents[3] = {0, 0, 0}; // mm, in the chosen units
        long long triangles = 0;
        std::string error;
    };

    CQModelFileDialog(CQRenderDoc* doc, bool insert, QWidget* parent = nullptr);
    ~CQModelFileDialog() override;

    // A widget of the caller's, shown with the dialog's own controls.
    void SetTemplate(QWidget* extra);
    std::vector<std::string> GetFiles() const;
    std::string GetPathName() const;
    // Copies to insert (1 for the open dialog).
    int GetCount() const;
    // Micrometres a unit of the file.
    int GetUnits() const;
    int GetFileType() const;
    CQRenderDoc* GetDocument() const { return m_pDoc; }
    const Info* pGetInfo() const { return &m_Info; }
    // The name filters offered, "Model files (*.stl *.xyz)" first.
    static QStringList ModelFilters(bool withTrays);

protected:
    virtual void OnInitDone();
    virtual void OnFileNameChange(const QString& path);
    virtual void OnTypeChange(const QString& filter);
    // The dialog ends with OK (the insert or open button).
    virtual void OnInsert();
    void accept() override;
    // Shows or hides the chosen file's extents (a tray has none to show).
    void ShowExtents(bool show);

private:
    CQRenderDoc* m_pDoc;
    bool m_bInsert;
    QWidget* m_pPanel;
    QComboBox* m_pUnits;
    QSpinBox* m_pCopies = nullptr;
    QLabel* m_pExtents;
    QLabel* m_pPreview;
    Info m_Info;
};

class QWGENAPP_API CQModelFileOpenDialog : public CQModelFileDialog {
    Q_OBJECT
public:
    explicit CQModelFileOpenDialog(QWidget* parent = nullptr)
        : CQModelFileDialog(nullptr, false, parent) {}
};

class QWGENAPP_API CQModelFileInsertDialog : public CQModelFileDialog {
    Q_OBJECT
public:
    explicit CQModelFileInsertDialog(CQRenderDoc* doc, QWidget* parent = nullptr)
        : CQModelFileDialog(doc, true, parent) {}
};
