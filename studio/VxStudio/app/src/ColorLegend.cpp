/*
 * Fills a list with one swatch and text per row for the colour mode in force when the dialog is
 * initialised. The constructor builds the empty list and the Help button; OnInitDialog() then asks
 * RowText() for row after row until a text or a colour is lacking. In the multi-colour mode the
 * rows come from the available resins, in the other modes from a fixed string table.
 */
#include "ColorLegend.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxGen/VxColors.h"
#include "VxProperiesLink/VxProperiesLink.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace color_legend {

// The swatch of a row: 30 x 15 in the row's colour, framed.
QIcon Swatch(const QxColor& c) {
    QPixmap pixmap(30, 15);
    pixmap.fill(QColor(c.red, c.green, c.blue));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // drawRect() outlines one pixel beyond the given size, so 29 x 14 frames the full 30 x 15
    // picture.
    painter.drawRect(0, 0, 29, 14);
    return QIcon(pixmap);
}

// The row texts of the colour modes by styles, coating and assembly scale.
const std::map<int, const char*> kStrings = {{150, "Non Assembly Part"},
                                             {151, "Scaling determinant"},
                                             {152, "Same material as scaling determinant part"},
                                             {153, "Scaling inheritor"},
                                             {154, "Not Coated"},
                                             {155, "Coated"},
                                             {156, "Default"},
                                             {329, "Matte"},
                                             {330, "Glossy"}};

// An unknown id gives an empty text, which OnInitDialog() takes as the end of the rows.
std::string String(int id) {
    const auto it = kStrings.find(id);
    return it == kStrings.end() ? std::string() : it->second;
}

} // namespace color_legend

CColorLegend::CColorLegend(QWidget* parent) : CVarnDialog(parent) {
    setWindowTitle(kTitle);
    // Closing deletes the window, so it must be created with new, and a pointer kept to it is dead
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setIconSize(QSize(30, 15));
    m_pList->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_pList);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    layout->addWidget(buttons);
}

// The modes are tested in order and the first one set wins. With coating, rows 0 to 2 give ids 154
// to 156, and row 3 gives 157, which has no text and ends the list. The surface mode has a text
// for whatever row is asked, so there the end comes from the colour lookup or the row limit.
std::string CColorLegend::RowText(int row, const std::vector<std::string>& resins) {
    if (bVxGetSurfaceColorMode())
        return color_legend::String(row == 0 ? 329 : 330);
    if (bVxGetCoatedColorMode())
        return color_legend::String(154 + row);
    if (bVxGetAsmScaleColorMode())
        return color_legend::String(150 + row);
    return std::size_t(row) < resins.size() ? resins[std::size_t(row)] : std::string();
}

bool CColorLegend::OnInitDialog() {
    CVarnDialog::OnInitDialog();
    std::vector<std::string> resins;
    vxproperies_link::CallGetAvailableResinsList(&resins, 0);
    const bool byMaterial = bVxGetMultiColorMode();
    // Ten is just an upper bound for the style modes; the loop normally stops through its break.
    const int rows = byMaterial ? int(resins.size()) : 10;
    int width = 0;
    for (int i = 0; i < rows; ++i) {
        std::string text = RowText(i, resins);
        QxColor colour;
        // An empty text or a colour the mode lacks ends the rows.
        if (text.empty() || !bVxGetMaterialColor(text.c_str(), colour, byMaterial ? 2 : i, false))
            break;
        if (byMaterial) {
            // The resin's own name is kept because text is about to become the displayed name,
            // while the description is looked up by the original.
            const std::string name = text;
            GetGuiMaterialName(text, name.c_str());
            std::string description;
            if (bVxGetMaterialDescription(name.c_str(), description) && !description.empty())
                text += " (" + description + ")";
        }
        auto* item =
            new QListWidgetItem(color_legend::Swatch(colour), QString::fromStdString(text));
        m_pList->addItem(item);
        width = std::max(width, m_pList->sizeHintForColumn(0));
    }
    // A row wider than the list widens the window.
    if (m_pList->width() < width + 8)
        resize(width + 8 + 2 * layout()->contentsMargins().left(), height());
    return true;
}

void CColorLegend::OnHelp() {
    // The help beside the program; a missing file is the desktop's to say.
    QProcess::startDetached("xdg-open", {QCoreApplication::applicationDirPath() +
                                         "/Varno Studio Help/Material Selection.hlp"});
}
