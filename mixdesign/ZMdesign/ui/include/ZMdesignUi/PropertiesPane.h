#pragma once
// The "Properties" pane: a grid of the open unit's materials and size, the
// view, colour, transparency and drawing settings, and the material
// consumption, with a description area below it. Every edit goes straight
// into the document's settings or, through the window, into a command; the
// three unit-size items are applied together, only when the selection
// leaves their group or an edit of one ends without moving to another.
//
// Thread rule: the user-interface thread.
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QColor>
#include <QWidget>

#include <map>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace zmd {

class CZMdesignDoc;

// Ids of the grid's items (the first of each run).
enum PropertyId : int {
    kPropModelMaterial = 40001, // + model i
    kPropSizeX = 40011,
    kPropSizeY = 40012,
    kPropSizeZ = 40013,
    kPropDirection = 40021,
    kPropPixelAspect = 40022,
    kPropZoom = 40023,
    kPropNeighbors = 40025,
    kPropColor = 40026, // + slot k, then the grid's colour
    kPropTransparency = 41032,
    kPropTransparentMaterial = 41033,
    kPropTransparencyFactor = 41034,
    kPropLayers = 41035,
    kPropDrawTool = 41041,
    kPropBackground = 41042,
    kPropDrawMaterial = 41043,
    kPropToolUnits = 41044,
    kPropPenWidth = 41045,
    kPropConsumption = 41051, // + slot k
};

class ZMDESIGNUI_API CPropertiesPane : public QWidget {
    Q_OBJECT
public:
    explicit CPropertiesPane(QWidget* parent = nullptr);

    // Builds the groups and items for the document; each colour item keeps
    // its colour as its "Original".
    void InitPropertyList(CZMdesignDoc* doc);
    void UpdatePropertiesFromDocument();
    // Each slot's cells in percent of the unit's.
    void UpdateConsumption();
    void UpdateUnitSizeItems();
    void SetNeighbourItem(int value);

    QTreeWidget* Grid() const { return m_pGrid; }
    QTreeWidgetItem* Item(int id) const;
    // The shown value of an item: a number, a list's text, "R, G, B".
    QString Value(int id) const;
    QLabel* DescriptionArea() const { return m_pDescription; }

signals:
    // A command of the window (view direction, drawing tool).
    void CommandRequested(int id);
    // The view's settings changed; `rebuildList` when the thumbnails' shape did.
    void ViewChanged(bool rebuildList);
    void MaterialColorChanged(int slot);
    // The unit's cells or sizes changed.
    void UnitEdited();
    // A setting stored in the unit changed.
    void DocumentModified();
    // A message with an OK button only.
    void MessageRequested(const QString& text);

private:
    QTreeWidgetItem* AddGroup(const QString& name);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* group, int id, const QString& name,
                             const QString& description);
    void AddNumber(QTreeWidgetItem* group, int id, const QString& name, int low, int high,
                   const QString& description);
    void AddList(QTreeWidgetItem* group, int id, const QString& name, const QStringList& choices,
                 const QString& description);
    void AddColor(QTreeWidgetItem* group, int id, const QString& name, QColor colour);
    void SetNumber(int id, int value);
    void SetChoice(int id, int index);
    void SetText(int id, const QString& text);
    void SetColor(int id, QColor colour);
    void SetCheck(int id, bool on);
    void OnItemChanged(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void ApplyUnitSize();
    // Values that differ from those the list was built with are shown bold.
    void MarkModifiedValues();
    int SlotCount() const;

    CZMdesignDoc* m_pDoc = nullptr;
    QTreeWidget* m_pGrid;
    QLabel* m_pDescription;
    std::map<int, QTreeWidgetItem*> m_Items;
    bool m_bUpdating = false;
};

} // namespace zmd
