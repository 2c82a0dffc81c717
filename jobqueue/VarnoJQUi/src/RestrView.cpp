/*
 * Lays out the job information pane and lets its owner fill it by number. Text lines and group
 * boxes are entered in two maps under their ids while the constructor builds them, and the later
 * setters and getters look them up there. An unknown id is ignored on writing and reads as empty
 * or hidden, so callers need not check first.
 */
#include "VarnoJQUi/RestrView.h"

#include <QGridLayout>
#include <QVBoxLayout>

// The id must be unused: a second label under the same number would take over the map entry and
// leave the first on screen but out of reach. The constructor indexes the map directly when hiding
// lines, so those ids must be added before.
QLabel* CRestrView::Add(int id, QWidget* parent, QLayout* layout) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    layout->addWidget(label);
    m_Texts[id] = label;
    return label;
}

CRestrView::CRestrView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel("Job Info", this);
    info->setStyleSheet("color: rgb(255, 0, 0);");
    layout->addWidget(info);
    Add(219, this, layout);
    Add(210, this, layout);
    Add(203, this, layout);
    Add(207, this, layout);
    auto* grid = new QGridLayout;
    struct Group {
        int id;
        const char* caption;
        int lines[3];
    };
    const Group groups[] = {{215, "Estimated Material Consumption", {204, 205, 206}},
                            {218, "Actual Material Consumption", {230, 231, 232}},
                            {216, "Required Material to Complete Job", {227, 228, 229}},
                            {217, "Material Left In Cartridges", {209, 211, 212}}};
    int at = 0;
    for (const Group& g : groups) {
        auto* box = new QGroupBox(g.caption, this);
        auto* lines = new QVBoxLayout(box);
        for (int id : g.lines)
            Add(id, box, lines);
        // Two boxes to a row: the third group has at = 2 and lands in row 1, column 0.
        grid->addWidget(box, at / 2, at % 2);
        m_Groups[g.id] = box;
        ++at;
    }
    layout->addLayout(grid);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("201");
    m_pProgress->setTextVisible(false);
    layout->addWidget(m_pProgress);
    Add(202, this, layout);
    layout->addStretch(1);
    // The second-material lines show only for a printer with two model materials.
    for (int id : {206, 232, 229, 212})
        m_Texts[id]->hide();
    // Until a job is shown the estimate and the material still required have
    // no job to speak of: their boxes stand untitled.
    for (int id : {215, 216})
        m_Groups[id]->setTitle({});
}

void CRestrView::ShowText(int id, bool shown) {
    if (auto it = m_Texts.find(id); it != m_Texts.end())
        it->second->setVisible(shown);
}

// Asks for the label's own hidden flag. isVisible() would also be false while the window around it
// is not yet shown.
bool CRestrView::IsTextShown(int id) const {
    auto it = m_Texts.find(id);
    return it != m_Texts.end() && !it->second->isHidden();
}

// Unchanged text is skipped, so frequent updates with the same value do not touch the label.
void CRestrView::SetText(int id, const std::string& text) {
    auto it = m_Texts.find(id);
    if (it != m_Texts.end() && it->second->text().toStdString() != text)
        it->second->setText(QString::fromStdString(text));
}

std::string CRestrView::Text(int id) const {
    auto it = m_Texts.find(id);
    return it == m_Texts.end() ? std::string() : it->second->text().toStdString();
}

void CRestrView::SetCaption(int id, const std::string& text) {
    auto it = m_Groups.find(id);
    if (it != m_Groups.end())
        it->second->setTitle(QString::fromStdString(text));
}

std::string CRestrView::Caption(int id) const {
    auto it = m_Groups.find(id);
    return it == m_Groups.end() ? std::string() : it->second->title().toStdString();
}

void CRestrView::ClearJob() {
    for (int id : {219, 207, 203, 210, 204, 205, 227, 228, 230, 231})
        SetText(id, {});
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    SetText(202, {});
}
