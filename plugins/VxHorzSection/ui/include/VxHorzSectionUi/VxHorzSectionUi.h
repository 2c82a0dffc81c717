#pragma once
// The modeless "Section" sheet: three sliders X, Y, Z (0 to 100) and
// "Enable Clipping" moving the scene's clip planes "right", "back", "top";
// one sheet at a time, closed with its document.
// Thread rule: the main thread (widgets).
#include "VxHorzSection/VxHorzSection.h"

#include "qxscene/QxEvents.h"

#include <QDialog>

#define VXHORZSECTIONUI_API __attribute__((visibility("default")))

class QCheckBox;
class QSlider;

class VXHORZSECTIONUI_API CHorizontalSectionDlg : public QDialog, public QxEvents {
public:
    CHorizontalSectionDlg(QxScene* scene, const QxBBox& range, QWidget* parent = nullptr);
    ~CHorizontalSectionDlg() override;

    // The open sheet, or null.
    static CHorizontalSectionDlg* Current();
    void OnCloseDocument() override;

    CHorizontalSection& Section() { return m_Section; }
    QSlider* m_pSlider[3];  // 5000, 5001, 5002
    QCheckBox* m_pClipping; // 5003

private:
    void Read();
    void ShowPlanes();
    CHorizontalSection m_Section;
};

// Opens the sheet for the scene over `box` inflated by 0.01; nothing when a
// sheet is open.
extern "C" VXHORZSECTIONUI_API void VxHorizontalSectionDlg(QxScene* scene, const QxBBox& box);
// The toolkit's entry: the sheet over the active document's first top node;
// 0 when there is none, else 1.
extern "C" VXHORZSECTIONUI_API int Q3DTEntryPoint(const char* argument);
