/*
 * Shows a unit's settings as an editable two-column tree and carries edits back to the document.
 * InitPropertyList builds the rows for a document and stores on each value cell its id, kind,
 * range or choices; PropertyDelegate reads these to make the right editor. A finished edit changes
 * the cell, and OnItemChanged writes it to UnitSettings and emits a signal for the window. In the
 * other direction, the Update methods copy settings into the rows while m_bUpdating is set, so
 * that their changes aren't taken for edits. Sizes are applied together by ApplyUnitSize once the
 * user leaves them.
 */
#include "ZMdesignUi/PropertiesPane.h"

#include "ZMdesign/SliceEditing.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace zmd {

namespace properties_pane {

// What an item's value column holds, beside its shown value.
enum Role : int {
    kIdRole = Qt::UserRole,
    kKindRole,
    kLowRole,
    kHighRole,
    kChoicesRole,
    kDescriptionRole,
    kColorRole,
    kOriginalRole,
    kInitialRole, // the shown value when the list was built
};

// kReadOnly has to stay 0: a row without a stored kind reads as 0 and so gets no editor. The
// material consumption rows depend on this.
enum Kind : int { kReadOnly = 0, kNumber, kList, kColor, kCheck };

constexpr int kValueColumn = 1;

QColor FromColorRef(ColorRef c) {
    return QColor::fromRgb(ToRgb(c));
}

// Red goes in the lowest byte, then green, then blue: 255, 128, 0 becomes 0x0080FF. Alpha is
// dropped.
ColorRef ToColorRef(const QColor& c) {
    return ColorRef(c.red()) | ColorRef(c.green()) << 8 | ColorRef(c.blue()) << 16;
}

// Besides being shown, this text is what MarkModifiedValues compares to find a changed colour, so
// equal colours must give equal text.
QString ColorText(const QColor& c) {
    return QString("%1, %2, %3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A colour item's editor: the colour, "Other..." for any colour and
// "Original" for the one the list was built with.
class ColorEditor : public QWidget {
public:
    ColorEditor(QWidget* parent, QColor original) : QWidget(parent), m_Original(original) {
        setAutoFillBackground(true);
        m_pSwatch = new QLabel;
        m_pSwatch->setFixedWidth(24);
        m_pSwatch->setAutoFillBackground(true);
        auto* other = new QPushButton("Other...");
        auto* back = new QPushButton("Original");
        // The buttons take no focus, so a click leaves it with the editor. Losing the focus would
        // make the delegate close the editor before the click could choose a colour.
        for (QPushButton* b : {other, back})
            b->setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        row->addWidget(m_pSwatch);
        row->addWidget(other);
        row->addWidget(back);
        QObject::connect(other, &QPushButton::clicked, this, [this] {
            // The dialog is the editor's child, so the grid keeps the editor
            // open while it is shown.
            QColorDialog dialog(m_Colour, this);
            dialog.setWindowTitle("Other...");
            if (dialog.exec() == QDialog::Accepted)
                Choose(dialog.currentColor());
        });
        QObject::connect(back, &QPushButton::clicked, this, [this] { Choose(m_Original); });
    }
    // Changes what the editor shows without calling onChosen, so setEditorData can load a colour
    // without committing it.
    void SetColour(QColor colour) {
        m_Colour = colour;
        QPalette palette = m_pSwatch->palette();
        palette.setColor(QPalette::Window, colour);
        m_pSwatch->setPalette(palette);
    }
    QColor Colour() const { return m_Colour; }
    std::function<void()> onChosen;

private:
    // The colour is set before onChosen runs, because the commit that it starts reads Colour()
    // back at once.
    void Choose(QColor colour) {
        SetColour(colour);
        if (onChosen)
            onChosen();
    }
    QLabel* m_pSwatch;
    QColor m_Colour, m_Original;
};

// A number item's editor. The plain spin box drops a keystroke that takes
// the number past its range, so "40" typed into a range of 1 to 20 became 4,
// a number the user never meant. Any digits are taken while typing and the
// number ends at the nearest end of the range.
class RangeSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Turns a refusal by the base class into "not finished yet" when the text is just digits. In a
    // range of 1 to 20, "40" can then stand while typing, while "4x" is still refused.
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Invalid)
            return state;
        return Digits(text) ? QValidator::Intermediate : QValidator::Invalid;
    }

    // Called when typing ends on text that isn't acceptable yet. In a range of 1 to 20, "40"
    // becomes 20 and "0" becomes 1. Text that isn't plain digits goes to the base class.
    void fixup(QString& text) const override {
        if (!Digits(text))
            return QSpinBox::fixup(text);
        bool ok = false;
        const qlonglong typed = text.trimmed().toLongLong(&ok);
        // Nine digits at most: no overflow, and past every range here.
        const qlonglong value = ok ? std::clamp<qlonglong>(typed, minimum(), maximum()) : maximum();
        text = textFromValue(int(value));
    }

private:
    static bool Digits(const QString& text) {
        const QString t = text.trimmed();
        // The limit of nine digits keeps the number within an int, the largest being 999999999.
        // Empty text doesn't count as digits, so it is left to the base class.
        if (t.isEmpty() || t.size() > 9)
            return false;
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    }
};

// Editors by the item's kind: a spin box in its range, a list of its
// choices that applies as soon as one is picked, the colour editor.
class PropertyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // Emitting commitData and closeEditor needs a non-const delegate, but Qt declares this
        // method const.
        auto* self = const_cast<PropertyDelegate*>(this);
        switch (index.data(kKindRole).toInt()) {
        case kNumber: {
            auto* spin = new RangeSpinBox(parent);
            spin->setRange(index.data(kLowRole).toInt(), index.data(kHighRole).toInt());
            spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            spin->setFrame(false);
            return spin;
        }
        case kList: {
            auto* combo = new QComboBox(parent);
            combo->addItems(index.data(kChoicesRole).toStringList());
            // The activated signal comes from the user's picks and not from setCurrentIndex, so
            // loading the editor commits nothing. The commit must come before the close, since
            // closing gives the editor up.
            QObject::connect(combo, &QComboBox::activated, self, [self, combo] {
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        case kColor: {
            auto* editor = new ColorEditor(parent, index.data(kOriginalRole).value<QColor>());
            editor->onChosen = [self, editor] {
                emit self->commitData(editor);
                emit self->closeEditor(editor);
            };
            return editor;
        }
        default:
            return nullptr;
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(index.data(Qt::EditRole).toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString()));
        else if (auto* colour = dynamic_cast<ColorEditor*>(editor))
            colour->SetColour(index.data(kColorRole).value<QColor>());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            // Takes in text that is still being typed, passing it through validate and fixup, so
            // value() is up to date and within the range.
            spin->interpretText();
            model->setData(index, spin->value(), Qt::EditRole);
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
        } else if (auto* colour = dynamic_cast<ColorEditor*>(editor)) {
            // Only the colour role is stored here. OnItemChanged then calls SetColor, which brings
            // the cell's text and swatch in line.
            model->setData(index, colour->Colour(), kColorRole);
        }
    }
};

// Accepts null, which counts as no size row, because the tree can have no current item. The test
// needs the X, Y and Z ids to follow one another.
bool IsSizeItem(const QTreeWidgetItem* item) {
    if (!item)
        return false;
    const int id = item->data(kValueColumn, kIdRole).toInt();
    return id >= kPropSizeX && id <= kPropSizeZ;
}

// Keeps the grid's own changes of its items from being taken as edits for
// the guard's lifetime.
class Quiet {
public:
    // Remembers the flag's earlier value instead of clearing it at the end, so a guard made while
    // another is active doesn't end the quiet early.
    explicit Quiet(bool& flag) : m_rFlag(flag), m_bWas(flag) { m_rFlag = true; }
    ~Quiet() { m_rFlag = m_bWas; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool& m_rFlag;
    bool m_bWas;
};

const char* const kCropQuestion =
    "Some dimensions have decreased.\nPart of the unit will be cropped.";

} // namespace properties_pane

CPropertiesPane::CPropertiesPane(QWidget* parent)
    : QWidget(parent), m_pGrid(new QTreeWidget), m_pDescription(new QLabel) {
    using namespace properties_pane;
    m_pGrid->setColumnCount(2);
    m_pGrid->setHeaderHidden(true);
    m_pGrid->setRootIsDecorated(true);
    m_pGrid->setAlternatingRowColors(false);
    m_pGrid->setItemDelegate(new PropertyDelegate(m_pGrid));
    // With CurrentChanged among the triggers, moving to an editable row opens its editor at once,
    // without a second click.
    m_pGrid->setEditTriggers(QAbstractItemView::CurrentChanged |
                             QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The menu font's height, weight and slant.
    m_pGrid->setFont(QApplication::font("QMenu"));
    m_pDescription->setWordWrap(true);
    m_pDescription->setMinimumHeight(3 * m_pDescription->fontMetrics().height());
    m_pDescription->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pDescription->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pGrid, 1);
    layout->addWidget(m_pDescription);
    // The handler acts on user edits of the value column. Changes made by the pane itself arrive
    // here too and are stopped by m_bUpdating, without which filling the rows would write back
    // into the settings.
    connect(m_pGrid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_bUpdating || column != kValueColumn)
            return;
        OnItemChanged(item);
        MarkModifiedValues();
    });
    connect(m_pGrid, &QTreeWidget::currentItemChanged, this, &CPropertiesPane::OnCurrentChanged);
}

// Returns null for an id that has no row. The setters below then do nothing, so
// UpdatePropertiesFromDocument may offer more model materials than there are rows.
QTreeWidgetItem* CPropertiesPane::Item(int id) const {
    const auto it = m_Items.find(id);
    return it == m_Items.end() ? nullptr : it->second;
}

QString CPropertiesPane::Value(int id) const {
    const QTreeWidgetItem* item = Item(id);
    return item ? item->text(properties_pane::kValueColumn) : QString();
}

// Counts the model materials plus support and air, limited to kSlotCount. Three model materials
// give five slots if the limit allows; without a document it is 0. The colour and consumption rows
// both follow this count.
int CPropertiesPane::SlotCount() const {
    return m_pDoc ? std::min(m_pDoc->Designer().ModelMaterialCount() + 2, kSlotCount) : 0;
}

QTreeWidgetItem* CPropertiesPane::AddGroup(const QString& name) {
    auto* group = new QTreeWidgetItem(m_pGrid, QStringList{name});
    group->setFirstColumnSpanned(true);
    QFont bold = m_pGrid->font();
    bold.setBold(true);
    group->setFont(0, bold);
    // A group isn't editable and isn't entered in m_Items, so no update or bold mark touches it.
    group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    group->setExpanded(true);
    return group;
}

// Makes a read-only row and registers it under its id; the other Add methods add the editable
// flag. The tree owns the item and m_Items holds a plain pointer, so both must be emptied
// together.
QTreeWidgetItem* CPropertiesPane::AddItem(QTreeWidgetItem* group, int id, const QString& name,
                                          const QString& description) {
    using namespace properties_pane;
    auto* item = new QTreeWidgetItem(group, QStringList{name});
    item->setData(kValueColumn, kIdRole, id);
    item->setData(kValueColumn, kDescriptionRole, description);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_Items[id] = item;
    return item;
}

void CPropertiesPane::AddNumber(QTreeWidgetItem* group, int id, const QString& name, int low,
                                int high, const QString& description) {
    using namespace properties_pane;
    QTreeWidgetItem* item = AddItem(group, id, name, description);
    item->setData(kValueColumn, kKindRole, kNumber);
    item->setData(kValueColumn, kLowRole, low);
    item->setData(kValueColumn, kHighRole, high);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void CPropertiesPane::AddList(QTreeWidgetItem* group, int id, const QString& name,
                              const QStringList& choices, const QString& description) {
    using namespace properties_pane;
    QTreeWidgetItem* item = AddItem(group, id, name, description);
    item->setData(kValueColumn, kKindRole, kList);
    item->setData(kValueColumn, kChoicesRole, choices);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void CPropertiesPane::AddColor(QTreeWidgetItem* group, int id, const QString& name, QColor colour) {
    using namespace properties_pane;
    QTreeWidgetItem* item = AddItem(group, id, name, "Color used for " + name);
    item->setData(kValueColumn, kKindRole, kColor);
    // Kept for the editor's "Original" button. It is the colour at the time the list is built and
    // isn't changed by later edits.
    item->setData(kValueColumn, kOriginalRole, colour);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

// Rebuilds all rows for the given document, or leaves the grid empty for null. Run it again when
// the number of model materials changes, since the rows and the ids of the last colours depend on
// it.
void CPropertiesPane::InitPropertyList(CZMdesignDoc* doc) {
    using namespace properties_pane;
    m_pDoc = doc;
    m_bUpdating = true;
    m_pGrid->clear();
    // Clearing the grid deleted the items, so these pointers must go before anything looks up a
    // row.
    m_Items.clear();
    m_bUpdating = false;
    if (!doc)
        return;
    const CDesigner& designer = doc->Designer();
    const UnitSettings& s = doc->Settings();
    const int n = designer.ModelMaterialCount();
    m_bUpdating = true;

    QTreeWidgetItem* group = AddGroup("Materials");
    // Class 0 .. 2 entries, never the list's last two.
    QStringList materials;
    const auto& list = designer.MaterialList();
    // Adding 2 to k, instead of taking 2 from the unsigned size, keeps the loop from running when
    // the list has fewer than two entries.
    for (std::size_t k = 0; k + 2 < list.size(); ++k)
        if (list[k].nClass >= 0 && list[k].nClass <= 2)
            materials << QString::fromStdString(list[k].sName);
    // Bounded by the settings' array as well as the printer's count, as each row reads its own
    // name from that array.
    for (int i = 0; i < n && i < int(s.ModelMaterial.size()); ++i) {
        QStringList choices = materials;
        // A unit's own name stays choosable while no printer offers it.
        const QString own = QString::fromStdString(s.ModelMaterial[std::size_t(i)]);
        if (!own.isEmpty() && !choices.contains(own))
            choices.prepend(own);
        AddList(group, kPropModelMaterial + i, QString("Model %1").arg(i + 1), choices,
                i == 0 ? "First modeling material" : "Additional modeling material");
    }

    group = AddGroup("Unit cell dimensions (px)");
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k)
        AddNumber(group, kPropSizeX + k, axes[k], 1, kMaxUnitSize,
                  QString("Unit size in %1 dimension").arg(axes[k]));

    group = AddGroup("View");
    // In this and the other fixed lists, a choice's position is the number kept in the settings,
    // so the order of the words matters: 0 is "Top" and 2 is "Left".
    AddList(group, kPropDirection, "Direction", {"Top", "Front", "Left"}, "Viewing Direction");
    AddList(group, kPropPixelAspect, "Pixel Aspect", {"Square", "Actual"},
            "Draw pixels square or proportional to actual printing dimensions ");
    AddNumber(group, kPropZoom, "Zoom", 1, 20, "Maximum dimension of pixel rectangle");
    AddNumber(group, kPropNeighbors, "Neighbor cells", 0, 4,
              "Number of neighbor cells in each dimension to form mosaic view");

    group = AddGroup("Colors");
    const int slotCount = SlotCount();
    for (int k = 0; k < slotCount; ++k) {
        const QString name = k < n    ? QString("Model %1").arg(k + 1)
                             : k == n ? QString("Support")
                                      : QString("Air");
        AddColor(group, kPropColor + k, name,
                 FromColorRef(s.View.MaterialColors[std::size_t(k)].colour));
    }
    // The grid colour takes the id just after the last slot. With two model materials the offsets
    // from kPropColor are 0 and 1 for the models, 2 for support, 3 for air and 4 for the grid.
    // OnItemChanged uses the same sum to tell it apart.
    AddColor(group, kPropColor + slotCount, "Grid", FromColorRef(s.View.GridColor));

    const auto& names = designer.SlotNames();
    QStringList slotNames;
    for (const std::string& name : names)
        slotNames << QString::fromStdString(name);
    group = AddGroup("Transparent Mode");
    // The flags replace those from AddItem: the row can be ticked but not edited, so its check box
    // changes the value and no editor opens.
    AddItem(group, kPropTransparency, "Enable",
            "Show underlying slices by drawing primary material transparently")
        ->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    Item(kPropTransparency)->setData(kValueColumn, kKindRole, kCheck);
    AddList(group, kPropTransparentMaterial, "Material", slotNames.mid(0, 4),
            "Transparent material");
    AddNumber(group, kPropTransparencyFactor, "Factor", 0, 100,
              "Scale of transparency from 0 to 100");
    AddNumber(group, kPropLayers, "No. Slices", 2, 5,
              "Number of slices that can be seen simultaneously in transparent mode");

    group = AddGroup("Draw");
    QStringList tools;
    for (int t = 0; t < kToolCount; ++t)
        tools << DrawToolName(t);
    AddList(group, kPropDrawTool, "Draw tool", tools, "Current drawing tool");
    AddList(group, kPropBackground, "Background", slotNames, "Primary material");
    AddList(group, kPropDrawMaterial, "Draw material", slotNames,
            "Material used for current drawing operations");
    AddList(group, kPropToolUnits, "Tool units", {"Pixels", "Microns"},
            "Measurement units used for pen width");
    AddNumber(group, kPropPenWidth, "Pen width", 1, 5,
              "Width of pen for current drawing operations");

    group = AddGroup("Material Consumption");
    for (int k = 0; k < slotCount; ++k) {
        const QString name = QString::fromStdString(names[std::size_t(k)]);
        AddItem(group, kPropConsumption + k, name, "Volume percentage of " + name);
    }
    m_bUpdating = false;
    m_pGrid->expandAll();
    UpdatePropertiesFromDocument();
    m_bUpdating = true;
    // The starting texts are taken after the rows have been filled, otherwise the comparison would
    // be with empty cells. They stay until the next rebuild, and MarkModifiedValues measures
    // changes against them.
    for (auto& [id, item] : m_Items)
        item->setData(kValueColumn, kInitialRole, item->text(kValueColumn));
    m_bUpdating = false;
    m_pGrid->resizeColumnToContents(0);
}

// Shows in bold the values that differ from the text at the last rebuild. Setting a value back by
// hand removes the bold again. Read-only rows, such as consumption, are passed over.
void CPropertiesPane::MarkModifiedValues() {
    using namespace properties_pane;
    // Setting a font also raises itemChanged, which would otherwise come back as an edit.
    Quiet quiet(m_bUpdating);
    for (auto& [id, item] : m_Items) {
        if (!(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
            continue;
        const QVariant initial = item->data(kValueColumn, kInitialRole);
        QFont font = m_pGrid->font();
        // During the first fill no starting text is stored yet, so the value counts as unchanged.
        font.setBold(initial.isValid() && initial.toString() != item->text(kValueColumn));
        if (item->font(kValueColumn) != font)
            item->setFont(kValueColumn, font);
    }
}

void CPropertiesPane::SetNumber(int id, int value) {
    // A tree widget item keeps one value for its edit and display roles, so setting the number
    // also changes the shown text.
    if (QTreeWidgetItem* item = Item(id))
        item->setData(properties_pane::kValueColumn, Qt::EditRole, value);
}

void CPropertiesPane::SetChoice(int id, int index) {
    if (QTreeWidgetItem* item = Item(id)) {
        const QStringList choices =
            item->data(properties_pane::kValueColumn, properties_pane::kChoicesRole).toStringList();
        // An index outside the choices leaves the cell blank instead of reading past the list.
        item->setText(properties_pane::kValueColumn,
                      index >= 0 && index < choices.size() ? choices[index] : QString());
    }
}

void CPropertiesPane::SetText(int id, const QString& text) {
    if (QTreeWidgetItem* item = Item(id))
        item->setText(properties_pane::kValueColumn, text);
}

// Three roles have to agree: the colour role feeds the editor, the decoration draws the swatch,
// and the text is shown and compared for the bold mark.
void CPropertiesPane::SetColor(int id, QColor colour) {
    using namespace properties_pane;
    if (QTreeWidgetItem* item = Item(id)) {
        item->setData(kValueColumn, kColorRole, colour);
        item->setData(kValueColumn, Qt::DecorationRole, colour);
        item->setText(kValueColumn, ColorText(colour));
    }
}

void CPropertiesPane::SetCheck(int id, bool on) {
    if (QTreeWidgetItem* item = Item(id)) {
        item->setCheckState(properties_pane::kValueColumn, on ? Qt::Checked : Qt::Unchecked);
        item->setText(properties_pane::kValueColumn, on ? "Yes" : "No");
    }
}

// Copies the settings into the existing rows without building new ones, so InitPropertyList must
// have run for this document first.
void CPropertiesPane::UpdatePropertiesFromDocument() {
    if (!m_pDoc)
        return;
    const UnitSettings& s = m_pDoc->Settings();
    {
        properties_pane::Quiet quiet(m_bUpdating);
        for (int i = 0; i < int(s.ModelMaterial.size()); ++i)
            SetText(kPropModelMaterial + i,
                    QString::fromStdString(s.ModelMaterial[std::size_t(i)]));
        SetChoice(kPropDirection, s.View.ViewDirection);
        SetChoice(kPropPixelAspect, s.View.KeepAspect);
        SetNumber(kPropZoom, s.View.CellSize);
        SetNumber(kPropNeighbors, s.View.MosaicDim);
        const int slotCount = SlotCount();
        for (int k = 0; k < slotCount; ++k)
            SetColor(kPropColor + k,
                     properties_pane::FromColorRef(s.View.MaterialColors[std::size_t(k)].colour));
        SetColor(kPropColor + slotCount, properties_pane::FromColorRef(s.View.GridColor));
        SetCheck(kPropTransparency, s.View.TransparencyEnable != 0);
        SetChoice(kPropTransparentMaterial, s.View.TransparentMaterial);
        SetNumber(kPropTransparencyFactor, s.View.TransparencyFactor);
        SetNumber(kPropLayers, s.View.LayersNum);
        SetChoice(kPropDrawTool, s.Tool);
        SetChoice(kPropBackground, s.PrimaryMaterial);
        SetChoice(kPropDrawMaterial, s.DrawWith);
        SetChoice(kPropToolUnits, s.MeasurementUnits);
        SetNumber(kPropPenWidth, s.PenWidth);
    }
    UpdateUnitSizeItems();
    UpdateConsumption();
    MarkModifiedValues();
}

void CPropertiesPane::UpdateConsumption() {
    if (!m_pDoc)
        return;
    const UnitSettings& s = m_pDoc->Settings();
    // Multiplied as doubles, because the product of three sizes could overflow an int.
    const double all = double(s.SizeX) * s.SizeY * s.SizeZ;
    properties_pane::Quiet quiet(m_bUpdating);
    // Shows each slot's share of the unit's volume: a total of 250 in a 10 by 10 by 10 unit gives
    // 250 / 1000 * 100, shown as "25.00". An empty unit shows "0.00" instead of dividing by zero.
    for (int k = 0; k < SlotCount(); ++k)
        SetText(kPropConsumption + k,
                QString::asprintf("%.2f", all > 0 ? s.Totals[std::size_t(k)] / all * 100 : 0.0));
}

// Puts the document's sizes back in the rows. ApplyUnitSize also uses it to undo typed sizes that
// were refused or not confirmed.
void CPropertiesPane::UpdateUnitSizeItems() {
    if (!m_pDoc)
        return;
    const UnitSettings& s = m_pDoc->Settings();
    {
        properties_pane::Quiet quiet(m_bUpdating);
        SetNumber(kPropSizeX, s.SizeX);
        SetNumber(kPropSizeY, s.SizeY);
        SetNumber(kPropSizeZ, s.SizeZ);
    }
    MarkModifiedValues();
}

void CPropertiesPane::SetNeighbourItem(int value) {
    {
        properties_pane::Quiet quiet(m_bUpdating);
        SetNumber(kPropNeighbors, value);
    }
    MarkModifiedValues();
}

// Takes one finished edit into the settings and emits the signal that fits it. Number and index
// are read for every kind of row, but only the one that suits the row means something; index is -1
// when the text isn't among the choices.
void CPropertiesPane::OnItemChanged(QTreeWidgetItem* item) {
    using namespace properties_pane;
    if (!m_pDoc)
        return;
    UnitSettings& s = m_pDoc->Settings();
    const int id = item->data(kValueColumn, kIdRole).toInt();
    const int number = item->data(kValueColumn, Qt::EditRole).toInt();
    const int index =
        item->data(kValueColumn, kChoicesRole).toStringList().indexOf(item->text(kValueColumn));
    const int slotCount = SlotCount();
    if (IsSizeItem(item)) {
        // An edit that ended by moving to another size item applies nothing;
        // the move itself is seen once the grid has made it.
        QTimer::singleShot(0, this, [this, id] {
            const QTreeWidgetItem* current = m_pGrid->currentItem();
            if (IsSizeItem(current) && current->data(kValueColumn, kIdRole).toInt() != id)
                return;
            ApplyUnitSize();
        });
        return;
    }
    // The upper end is included on purpose, since kPropColor + slotCount is the grid colour's row.
    if (id >= kPropColor && id <= kPropColor + slotCount) {
        const QColor colour = item->data(kValueColumn, kColorRole).value<QColor>();
        // SetColor changes several roles, and each change would call this method again if the flag
        // weren't set.
        m_bUpdating = true;
        SetColor(id, colour);
        m_bUpdating = false;
        if (id == kPropColor + slotCount) {
            s.View.GridColor = ToColorRef(colour);
            emit ViewChanged(false);
        } else {
            s.View.MaterialColors[std::size_t(id - kPropColor)].colour = ToColorRef(colour);
            emit MaterialColorChanged(id - kPropColor);
        }
        return;
    }
    if (id >= kPropModelMaterial && id < kPropModelMaterial + int(s.ModelMaterial.size())) {
        s.ModelMaterial[std::size_t(id - kPropModelMaterial)] =
            item->text(kValueColumn).toStdString();
        emit DocumentModified();
        return;
    }
    // The three settings that matter only in transparent mode are stored in either case, but the
    // view is told only while the mode is on.
    const bool transparent = s.View.TransparencyEnable != 0;
    switch (id) {
    case kPropDirection:
        // The direction isn't written here but requested as a command whose number is the base
        // plus the choice: "Front", index 1, gives 32712. The draw tool works the same way.
        // Unknown text requests nothing.
        if (index >= 0)
            emit CommandRequested(32711 + index);
        break;
    case kPropPixelAspect:
        // A text that isn't among the choices has index -1 and is stored as 0, the first choice.
        // The other list settings below do likewise.
        s.View.KeepAspect = std::max(0, index);
        emit ViewChanged(true);
        break;
    case kPropZoom:
        s.View.CellSize = number;
        emit ViewChanged(false);
        break;
    case kPropNeighbors:
        s.View.MosaicDim = number;
        emit ViewChanged(false);
        break;
    case kPropTransparency: {
        const bool on = item->checkState(kValueColumn) == Qt::Checked;
        s.View.TransparencyEnable = on ? 1 : 0;
        m_bUpdating = true;
        item->setText(kValueColumn, on ? "Yes" : "No");
        m_bUpdating = false;
        emit ViewChanged(false);
        break;
    }
    case kPropTransparentMaterial:
        s.View.TransparentMaterial = std::max(0, index);
        if (transparent)
            emit ViewChanged(false);
        break;
    case kPropTransparencyFactor:
        s.View.TransparencyFactor = number;
        if (transparent)
            emit ViewChanged(false);
        break;
    case kPropLayers:
        s.View.LayersNum = number;
        if (transparent)
            emit ViewChanged(false);
        break;
    case kPropDrawTool:
        if (index >= 0)
            emit CommandRequested(32721 + index);
        break;
    // This and the remaining draw settings are just stored; no signal tells the window about them.
    case kPropBackground:
        s.PrimaryMaterial = std::max(0, index);
        break;
    case kPropDrawMaterial:
        s.DrawWith = std::max(0, index);
        break;
    case kPropToolUnits:
        s.MeasurementUnits = std::max(0, index);
        break;
    case kPropPenWidth:
        s.PenWidth = number;
        break;
    default:
        break;
    }
}

void CPropertiesPane::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    using namespace properties_pane;
    if (current)
        m_pDescription->setText(
            "<b>" + current->text(0).toHtmlEscaped() + "</b><br>" +
            current->data(kValueColumn, kDescriptionRole).toString().toHtmlEscaped());
    else
        m_pDescription->clear();
    // Leaving the size rows applies the sizes, while moving between them doesn't. A change of X, Y
    // and Z is thus one resize with at most one crop question.
    if (IsSizeItem(previous) && !IsSizeItem(current))
        ApplyUnitSize();
}

// Resizes the unit to the three typed sizes after checking them and, where needed, asking. Every
// path that gives up puts the document's sizes back in the rows.
void CPropertiesPane::ApplyUnitSize() {
    if (!m_pDoc || !m_pDoc->Grid())
        return;
    const UnitSettings& s = m_pDoc->Settings();
    int size[3];
    // Relies on the three rows being there; InitPropertyList makes them whenever it sets a
    // document.
    for (int k = 0; k < 3; ++k)
        size[k] = Item(kPropSizeX + k)->data(properties_pane::kValueColumn, Qt::EditRole).toInt();
    // Also ends the second of two calls for one edit, when both the row change and the delayed
    // call from OnItemChanged arrive here.
    if (size[0] == s.SizeX && size[1] == s.SizeY && size[2] == s.SizeZ)
        return;
    std::string error;
    if (!CheckUnitSize(size[0], size[1], size[2], error)) {
        UpdateUnitSizeItems();
        emit MessageRequested(QString::fromStdString(error));
        return;
    }
    // Counts the slots that fill any part of the unit. With just one in use, cropping removes
    // nothing but more of the same, so no question is asked.
    int used = 0;
    for (int total : s.Totals)
        used += total != 0 ? 1 : 0;
    // One shorter side is enough: going from 10, 10, 10 to 20, 8, 10 counts as smaller although
    // the unit grows overall.
    const bool smaller = size[0] < s.SizeX || size[1] < s.SizeY || size[2] < s.SizeZ;
    if (used > 1 && smaller && !m_pDoc->Designer().Confirm(properties_pane::kCropQuestion)) {
        UpdateUnitSizeItems();
        return;
    }
    if (!ResizeUnit(*m_pDoc, size[0], size[1], size[2])) {
        UpdateUnitSizeItems();
        emit MessageRequested(QString::fromStdString(m_pDoc->Error()));
        return;
    }
    // Reached only after a successful resize, so refused, cancelled or unchanged sizes never
    // announce an edit.
    emit UnitEdited();
}

} // namespace zmd
