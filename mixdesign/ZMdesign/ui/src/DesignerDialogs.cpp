/*
 * Implements three dialogs around a unit: picking one from the material database, naming one to be
 * saved there, and editing its description, colour and visibility. In the open dialog the material
 * boxes drive FillUnits(), the chosen row drives ShowDetails(), and accept() turns that row into a
 * file path. The save dialog leaves the path and its checks to DatabasePathForSave() and stays
 * open when that refuses. The description dialog works on its own copies until Store() is called.
 * In the first two, Browse ends the dialog with a result code of its own.
 */
#include "ZMdesignUi/DesignerDialogs.h"

#include "ZMManager/IZMManager.h"
#include "ZMdesign/Designer.h"
#include "ZMdesign/DesignerDatabase.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zmd {

namespace designer_dialogs {

// These fill the first three places of each enabled material box, and the first one is also the
// fallback when no choice is stored.
const char* const kAnyNames[3] = {"Any Model", "Any Hard", "Any Soft"};
const char* const kOpenSection = "Dialog\\Open";
// The database lists a one-material station's units as pairs (a unit of one
// material names it twice, a unit of a substitute pair names both), each
// entry ending in its own count: read with the station's count of one, the
// second material would be taken for the description and the unit looked
// for in the wrong folder.
constexpr int kEntryOwnCount = 0;

void PaintSwatch(QPushButton* button, ColorRef colour) {
    // ToRgb() swaps the byte order and adds an alpha byte, which the mask removes again. Colour
    // 0x000000FF, pure red, becomes 0xFFFF0000 and is written as #ff0000. Padding to six digits
    // matters for dark reds: pure blue would otherwise come out as #ff.
    const QRgb rgb = ToRgb(colour);
    button->setStyleSheet(QString("background-color: #%1").arg(rgb & 0xFFFFFF, 6, 16, QChar('0')));
}

} // namespace designer_dialogs

// Fills and presets the material boxes first, then wires the signals, and calls FillUnits() last,
// when all the widgets it touches exist.
COpenUnitDialog::COpenUnitDialog(CDesigner& designer, QWidget* parent)
    : QDialog(parent), m_Designer(designer), m_pUnits(new QListWidget), m_pFirst(new QLineEdit),
      m_pSecond(new QLineEdit), m_pDescription(new QPlainTextEdit), m_pColour(new QPushButton),
      m_pVisible(new QCheckBox("Visible")) {
    using namespace designer_dialogs;
    setWindowTitle("Open Zentile Material");
    auto* form = new QFormLayout;
    const char* const labels[3] = {"Choose First Material", "Choose Second Material",
                                   "Choose Third Material"};
    const std::string ini = designer.ProfilePath();
    const auto& list = designer.MaterialList();
    // The last two entries of the material list are not offered: a list of 5 gives 3 names. The
    // size is made an int before the subtraction, so a list of one gives -1, raised to 0, and not
    // a huge unsigned number.
    const int offered = std::max(0, int(list.size()) - 2);
    for (int d = 0; d < 3; ++d) {
        auto* combo = new QComboBox;
        combo->setObjectName(QString("material%1").arg(d + 1));
        if (d < designer.ModelMaterialCount()) {
            for (const char* any : kAnyNames)
                combo->addItem(any);
            for (int k = 0; k < offered; ++k)
                combo->addItem(QString::fromStdString(list[std::size_t(k)].sName));
            const std::string stored = platform::profile::GetString(
                ini, kOpenSection, "Material " + std::to_string(d + 1), kAnyNames[0]);
            // A stored name that is no longer in the box gives -1 here, and the choice falls back
            // to the first entry.
            const int at = combo->findText(QString::fromStdString(stored), Qt::MatchExactly);
            combo->setCurrentIndex(at >= 0 ? at : 0);
        } else {
            // A box beyond the station's model count stays empty and disabled, but it still goes
            // into m_Combos, so that the index there equals the material number less one.
            combo->setEnabled(false);
        }
        // Connected after the box is filled and preset, because both change the current index.
        // FillUnits() run at that moment would index boxes not yet in m_Combos.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { FillUnits(); });
        m_Combos.push_back(combo);
        form->addRow(labels[d], combo);
    }
    form->addRow("Zentile Materials", m_pUnits);
    m_pFirst->setReadOnly(true);
    m_pSecond->setReadOnly(true);
    m_pDescription->setReadOnly(true);
    form->addRow("First Basic Material", m_pFirst);
    form->addRow("Second Basic Material", m_pSecond);
    form->addRow("Description", m_pDescription);
    auto* row = new QHBoxLayout;
    m_pColour->setFixedWidth(48);
    row->addWidget(m_pColour);
    row->addWidget(m_pVisible);
    m_pVisible->setEnabled(false);
    form->addRow("Colour", row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* browse = buttons->addButton("Browse", QDialogButtonBox::ActionRole);
    // Ends the dialog without accept(), so the material choices are not stored and no path is
    // worked out.
    connect(browse, &QPushButton::clicked, this, [this] { done(kOpenBrowse); });
    // The slot is virtual, so this reaches the accept() of this class and not just the base one.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pUnits, &QListWidget::currentRowChanged, this, [this] { ShowDetails(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    FillUnits();
}

// Rebuilds the unit list from the material boxes. It needs one name per model material; with a
// count of zero or above three the names cannot match the count, and the list stays empty.
void COpenUnitDialog::FillUnits() {
    m_Entries.clear();
    const int n = m_Designer.ModelMaterialCount();
    std::vector<std::string> names;
    for (int d = 0; d < n && d < 3; ++d) {
        if (m_Combos[std::size_t(d)]->currentIndex() < 0)
            break;
        names.push_back(m_Combos[std::size_t(d)]->currentText().toStdString());
    }
    if (n > 0 && int(names.size()) == n) {
        if (n == 2)
            m_Designer.Database().GetZentileMaterialsApp(names[0], names[1], m_Entries, 1);
        else
            m_Entries = GetMixListForSet(m_Designer.Database(), names);
    }
    m_pUnits->clear();
    for (std::size_t k = 0; k < m_Entries.size(); ++k) {
        auto* item = new QListWidgetItem(
            QString::fromStdString(m_Entries[k].substr(0, m_Entries[k].find('\n'))));
        // The item shows just the entry's first line, so it carries the index of the full text in
        // m_Entries. ShowDetails() and accept() go back through that index, which holds until the
        // next FillUnits().
        item->setData(Qt::UserRole, int(k));
        m_pUnits->addItem(item);
    }
    if (m_pUnits->count() > 0)
        m_pUnits->setCurrentRow(0);
    // Called directly as well, since a list that was empty and stays empty signals no change of
    // row.
    ShowDetails();
}

// Parses the current row's entry afresh and shows it; without a row, or with an entry that does
// not parse, the text fields are emptied.
void COpenUnitDialog::ShowDetails() {
    MixEntry entry;
    QListWidgetItem* item = m_pUnits->currentItem();
    if (!item || !ParseMixEntry(m_Entries[std::size_t(item->data(Qt::UserRole).toInt())],
                                designer_dialogs::kEntryOwnCount, entry)) {
        m_pFirst->clear();
        m_pSecond->clear();
        m_pDescription->clear();
        return;
    }
    m_pFirst->setText(QString::fromStdString(entry.materials[0]));
    m_pSecond->setText(entry.materials.size() > 1 ? QString::fromStdString(entry.materials[1])
                                                  : QString());
    m_pDescription->setPlainText(QString::fromStdString(entry.text));
    designer_dialogs::PaintSwatch(m_pColour, entry.colour);
    // Keeps the colour in its 0x00BBGGRR form, which the style sheet's text does not give
    // directly.
    m_pColour->setProperty("colour", uint(entry.colour));
    m_pVisible->setChecked(entry.visible);
}

// Stores the material choices even when no unit is selected, then closes in either case. The path
// stays empty when there is no row, the entry does not parse or no folder is found, so the caller
// must check for that.
void COpenUnitDialog::accept() {
    const std::string ini = m_Designer.ProfilePath();
    for (int d = 0; d < m_Designer.ModelMaterialCount() && d < 3; ++d)
        platform::profile::WriteString(ini, designer_dialogs::kOpenSection,
                                       "Material " + std::to_string(d + 1),
                                       m_Combos[std::size_t(d)]->currentText().toStdString());
    m_sPath.clear();
    MixEntry entry;
    if (QListWidgetItem* item = m_pUnits->currentItem();
        item && ParseMixEntry(m_Entries[std::size_t(item->data(Qt::UserRole).toInt())],
                              designer_dialogs::kEntryOwnCount, entry)) {
        // The folder comes from the entry's own materials, as a box may hold "Any Model", which
        // names no material. The name is appended without a separator, so the folder must end in
        // one.
        const std::string folder = GetMixFolderForSet(m_Designer.Database(), entry.materials);
        if (!folder.empty())
            m_sPath = folder + entry.name + ".zmu";
    }
    QDialog::accept();
}

CSaveUnitDialog::CSaveUnitDialog(CZMdesignDoc& doc, const std::string& suggested, QWidget* parent)
    : QDialog(parent), m_Doc(doc), m_pUnits(new QListWidget), m_pName(new QLineEdit) {
    setWindowTitle("Save Zentile Material");
    std::vector<std::string> names;
    for (int i = 0; i < doc.Settings().ModelCount && i < 3; ++i)
        names.push_back(doc.Settings().ModelMaterial[std::size_t(i)]);
    for (const std::string& entry : GetMixListForSet(doc.Designer().Database(), names))
        m_pUnits->addItem(QString::fromStdString(entry.substr(0, entry.find('\n'))));
    const QString name = QString::fromStdString(suggested);
    m_pName->setText(name);
    // The first unit that begins with the suggested name is highlighted, whatever its case. An
    // empty name is kept out because it would match the first unit.
    for (int k = 0; k < m_pUnits->count() && !name.isEmpty(); ++k)
        if (m_pUnits->item(k)->text().startsWith(name, Qt::CaseInsensitive)) {
            // Runs before the signals below are connected, so the highlight does not overwrite the
            // suggestion: "mix" may highlight "Mix 2" and still stay "mix".
            m_pUnits->setCurrentRow(k);
            break;
        }
    // A unit chosen in the list, with the mouse or the arrow keys, gives its
    // name; a click on the item already chosen gives it again after an edit.
    // The selection is followed, not the current item: the list makes its
    // first item current unselected when it merely takes the focus back,
    // which chooses nothing.
    connect(m_pUnits, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_pUnits->selectedItems();
        // A selection that was merely cleared leaves the typed name alone.
        if (!chosen.isEmpty())
            m_pName->setText(chosen.first()->text());
    });
    connect(m_pUnits, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_pName->setText(item->text()); });
    auto* form = new QFormLayout;
    form->addRow("Zentile Materials", m_pUnits);
    form->addRow("Save As", m_pName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* browse = buttons->addButton("Browse", QDialogButtonBox::ActionRole);
    connect(browse, &QPushButton::clicked, this, [this] { done(kSaveBrowse); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Closes only when DatabasePathForSave() has filled m_sPath; on a refusal it returns early and the
// user can correct the name.
void CSaveUnitDialog::accept() {
    std::string refusal;
    if (!DatabasePathForSave(m_Doc, m_pName->text().toStdString(), m_sPath, refusal)) {
        // An empty refusal: the user has just answered Cancel to replacing
        // the unit, the dialog stays without a second box.
        if (refusal.empty()) {
            m_pName->setFocus();
            return;
        }
        // Tests how the message begins, so the caption depends on the wording of the refusal;
        // another beginning gets the general caption.
        const bool conflict = refusal.rfind("The file with such name", 0) == 0;
        QMessageBox::warning(this, conflict ? "Name Conflict" : "ZMdesign",
                             QString::fromStdString(refusal));
        m_pName->setFocus();
        return;
    }
    QDialog::accept();
}

// Takes the settings as const and copies the values into the widgets and m_Colour, so Cancel
// leaves the unit as it was.
CDescriptionDialog::CDescriptionDialog(const UnitSettings& settings, QWidget* parent)
    : QDialog(parent), m_pText(new QPlainTextEdit), m_pColour(new QPushButton),
      m_pVisible(new QCheckBox("Visible")), m_Colour(settings.Color) {
    setWindowTitle("Zentile Material Description");
    m_pText->setPlainText(QString::fromStdString(settings.Description));
    m_pVisible->setChecked(settings.Visible != 0);
    designer_dialogs::PaintSwatch(m_pColour, m_Colour);
    connect(m_pColour, &QPushButton::clicked, this, [this] {
        // A cancelled colour dialog returns an invalid colour, and the old one is kept.
        const QColor picked = QColorDialog::getColor(QColor(ToRgb(m_Colour)), this, "More Colors");
        if (!picked.isValid())
            return;
        // Packs red into the lowest byte, the reverse of ToRgb(): 255, 128, 0 becomes 0x000080FF.
        m_Colour = ColorRef(picked.red() | (picked.green() << 8) | (picked.blue() << 16));
        designer_dialogs::PaintSwatch(m_pColour, m_Colour);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    auto* row = new QHBoxLayout;
    row->addWidget(m_pColour);
    row->addWidget(m_pVisible);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

// Writes all three values without looking at how the dialog ended, so the caller should call it
// after an OK. A non-zero Visible other than 1 comes back as 1.
void CDescriptionDialog::Store(UnitSettings& settings) const {
    settings.Description = m_pText->toPlainText().toStdString();
    settings.Color = m_Colour;
    settings.Visible = m_pVisible->isChecked() ? 1 : 0;
}

} // namespace zmd
