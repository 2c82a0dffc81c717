/*
 * Shows the section sheet and links its controls to a CHorizontalSection. Each handler follows the
 * same path: Read copies all controls into m_Section, SetPlane or SetAll passes planes to the
 * scene, and ShowPlanes redraws the views. A static pointer holds the open sheet, set by the
 * constructor and cleared by the destructor, which is how a second sheet is refused.
 */
#include "VxHorzSectionUi/VxHorzSectionUi.h"

#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace horizontal_section_dlg {

// Returns a reference, so callers assign the pointer through it as well as read it.
CHorizontalSectionDlg*& Open() {
    static CHorizontalSectionDlg* open = nullptr;
    return open;
}

} // namespace horizontal_section_dlg

CHorizontalSectionDlg::CHorizontalSectionDlg(QxScene* scene, const QxBBox& range, QWidget* parent)
    : QDialog(parent), QxEvents(scene, 1, 0), m_Section(scene, range) {
    horizontal_section_dlg::Open() = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Section");
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* grid = new QGridLayout(page);
    const char* labels[3] = {"X:", "Y:", "Z:"};
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(new QLabel(labels[k], page), k, 0);
        m_pSlider[k] = new QSlider(Qt::Horizontal, page);
        m_pSlider[k]->setObjectName(QString::number(5000 + k));
        m_pSlider[k]->setRange(0, 100);
        // The start value is set before the signals are connected, so opening the sheet moves no
        // plane.
        m_pSlider[k]->setValue(m_Section.position[k]);
        grid->addWidget(m_pSlider[k], k, 1);
        // Dragging: interactive planes; a release, a key or a click on the
        // groove: final.
        connect(m_pSlider[k], &QSlider::valueChanged, this, [this, k] {
            Read();
            m_Section.SetPlane(k, !m_pSlider[k]->isSliderDown());
            ShowPlanes();
        });
        // Letting go of the handle need not change the value, so valueChanged alone could leave
        // the last plane interactive.
        connect(m_pSlider[k], &QSlider::sliderReleased, this, [this, k] {
            Read();
            m_Section.SetPlane(k, true);
            ShowPlanes();
        });
    }
    m_pClipping = new QCheckBox("Enable Clipping", page);
    m_pClipping->setObjectName("5003");
    m_pClipping->setChecked(m_Section.clipping);
    grid->addWidget(m_pClipping, 3, 0, 1, 2);
    // QCheckBox emits clicked for a user's click or click(), not for setChecked.
    connect(m_pClipping, &QCheckBox::clicked, this, [this] {
        Read();
        m_Section.SetAll();
        ShowPlanes();
    });
    tabs->addTab(page, "Section");
    layout->addWidget(tabs);
}

void CHorizontalSectionDlg::ShowPlanes() {
    // The views draw the scene anew with its planes.
    CQRenderView::ResetAllViews(~0u);
}

// Qt defers the deletion after a close, so Current() still answers the sheet until this runs. The
// comparison keeps a pointer that another sheet has since taken.
CHorizontalSectionDlg::~CHorizontalSectionDlg() {
    if (horizontal_section_dlg::Open() == this)
        horizontal_section_dlg::Open() = nullptr;
}

CHorizontalSectionDlg* CHorizontalSectionDlg::Current() {
    return horizontal_section_dlg::Open();
}

void CHorizontalSectionDlg::OnCloseDocument() {
    // The sheet never outlives its document.
    Unregister();
    reject();
    close();
}

// Must run before SetPlane or SetAll, which use m_Section and never look at the widgets.
void CHorizontalSectionDlg::Read() {
    for (int k = 0; k < 3; ++k)
        m_Section.position[k] = m_pSlider[k]->value();
    m_Section.clipping = m_pClipping->isChecked();
}

// Inflates the box itself, so callers pass the plain one.
void VxHorizontalSectionDlg(QxScene* scene, const QxBBox& box) {
    if (!scene || CHorizontalSectionDlg::Current())
        return;
    auto* sheet =
        new CHorizontalSectionDlg(scene, VxSectionRange(box), QApplication::activeWindow());
    sheet->setModal(false);
    sheet->show();
}

// Also answers 1 when a sheet was already open and nothing new appeared.
int Q3DTEntryPoint(const char*) {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    CQRenderDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
    QxBBox box;
    if (!doc || !VxSectionEntryBox(&doc->GetScene(), box))
        return 0;
    VxHorizontalSectionDlg(&doc->GetScene(), box);
    return 1;
}
