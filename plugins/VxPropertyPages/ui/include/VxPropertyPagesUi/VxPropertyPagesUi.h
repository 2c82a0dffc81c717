#pragma once
// The "General" page of the object property dialog: the icon (the one the
// scene tree shows) and name of the scene's property-dialog node, its model
// file as the tool tip of both, and "&Visible" (one undo step a click;
// disabled for the root; hidden when the customisation file's
// [Entity:Fields] "Visible" is 0 or less).
// Thread rule: the main thread (widgets).
#include <QIcon>
#include <QWidget>

#define VXPROPERTYPAGESUI_API __attribute__((visibility("default")))

class QCheckBox;
class QLabel;
class QLineEdit;
class QxNode;
class QxScene;

class VXPROPERTYPAGESUI_API GVxEntityGenPage : public QWidget {
public:
    explicit GVxEntityGenPage(QxScene* scene, QWidget* parent = nullptr);
    // Fills the controls from the node, asked anew each time.
    void LoadControls();

    QLabel* m_pIcon;       // 1000
    QLineEdit* m_pName;    // 1001
    QCheckBox* m_pVisible; // 1004

private:
    QxNode* Node() const;
    QIcon NodeIcon(QxNode* node) const;
    void OnVisible();
    QxScene* m_pScene;
};

// A new page on the scene's property-dialog node; the caller owns it.
extern "C" VXPROPERTYPAGESUI_API GVxEntityGenPage* VxCreateGenPage(QxScene* scene);
// Nothing to add.
extern "C" VXPROPERTYPAGESUI_API void AddItemTemplatePages();
