#pragma once
// The object property dialog: a general page (the framework's own, or one
// the application sets) and the pages the node offers through its item
// template, one tab each. Pages change the node as the user edits them
// (each change its own undo step); the dialog only closes.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QTabWidget;
class QxNode;
class QxScene;

class QWGENAPP_API CQObjectPropertyDialog : public QDialog {
    Q_OBJECT
public:
    // The general page's maker; null restores the framework's own.
    using GeneralPageFactory = std::function<QWidget*(QxScene* scene, QWidget* parent)>;
    static void SetGeneralPage(GeneralPageFactory factory);

    // The pages `node` offers (its item template's, then the template's
    // base's); a page is a new widget under `parent`, null past the count.
    static int GetNodePropertyPagesCount(QxNode* node);
    static QWidget* GetNodePropertyPage(QxNode* node, int index, QWidget* parent);

    // On the scene's property-dialog node (its active node).
    explicit CQObjectPropertyDialog(QxScene* scene, QWidget* parent = nullptr);
    QTabWidget* GetTabs() const { return m_pTabs; }

private:
    QTabWidget* m_pTabs;
};

// The framework's general page: the node's name (a rename one undo step),
// its model file, size and units.
class QWGENAPP_API CQGeneralPropertyPage : public QWidget {
    Q_OBJECT
public:
    CQGeneralPropertyPage(QxScene* scene, QWidget* parent = nullptr);
    // Fills the controls from the scene's property-dialog node.
    void LoadControls();

private:
    void Rename();
    QxScene* m_pScene;
    QLineEdit* m_pName;
    QLabel* m_pFile;
    QLabel* m_pSize;
    QLabel* m_pUnits;
};
