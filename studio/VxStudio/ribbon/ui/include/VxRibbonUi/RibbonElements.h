#pragma once
// The ribbon's element widgets: the few rules of the program's own element
// kinds that keep a meaning on Qt Widgets (a fixed caption, an always large
// look, a button that shows the command chosen from its menu, a material
// combo with colour swatches and its two-level drop-down, the palette
// picture a material is picked from) and the rule by which an element is
// listed in the customisation dialog.
// Thread rule: main thread.
#include "VxRibbonUi/TrackTipWnd.h"
#include "VxRibbonUi/VxRibbonUiExport.h"

#include "VxRibbon/MaterialGroups.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A material's display colour; none when the material has no colour entry.
using MaterialColorLookup = std::function<std::optional<QColor>(const std::string& material)>;

// A material's description; empty when it has none.
using MaterialDescriptionLookup = std::function<std::string(const std::string& material)>;

// The longest tip a material list's item shows: the tip buffer of the
// lists holds 80 characters with its end mark.
inline constexpr int kListTipLength = 79;

// The colour a swatch shows for a material without a colour entry.
inline constexpr QRgb kNoMaterialColor = qRgb(110, 110, 110);

// The name under which an element appears in the customisation dialog's
// command list: its secondary text when set, else its caption; empty (left
// out) when both are empty.
VXRIBBONUI_API std::string RibbonListName(const std::string& caption,
                                          const std::string& secondaryText);

// A 16 x 15 material swatch: the template's pure white pixels (low 24 bits
// all ones) take the material's colour, every other pixel keeps its own.
VXRIBBONUI_API QImage MakeMaterialSwatch(const QImage& templ, QRgb color);
// The program's swatch template: a framed square whose inside is white.
VXRIBBONUI_API QImage MaterialSwatchTemplate();

// A button whose caption stays the one it was made with: a text set later
// becomes its tool tip instead.
class VXRIBBONUI_API CConstTextButton : public QToolButton {
    Q_OBJECT
public:
    CConstTextButton(const QString& caption, QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Caption() const { return m_sCaption; }

private:
    QString m_sCaption;
};

// A button that keeps its large look (a 30 x 30 image above the caption)
// once SetAlwaysLarge was called, where the ribbon's other buttons show
// their caption alone.
class VXRIBBONUI_API CAlwaysLargeButton : public QToolButton {
    Q_OBJECT
public:
    explicit CAlwaysLargeButton(QWidget* parent = nullptr);
    void SetAlwaysLarge();
    bool IsAlwaysLarge() const { return m_bAlwaysLarge; }

private:
    bool m_bAlwaysLarge = false;
};

// The large button of a caption that changes (Build and "Return to JQ"):
// its image above a caption area of two lines and 3 pixels more, so a
// longer caption never makes it grow or the panel jump.
class VXRIBBONUI_API CLargeTextButton : public QToolButton {
    Q_OBJECT
public:
    explicit CLargeTextButton(QWidget* parent = nullptr);
    // The height of the caption below the image, and beside it (the same).
    int TextBelowHeight() const;
    int TextBesideHeight() const { return TextBelowHeight(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The button of the loaded materials' line (command 40324): the program
// gives its text when the ribbon's states are synchronised (the program reads
// it from the station's files, too dear for every paint); drawn
// right-aligned in bold purple, its width follows the text.
class VXRIBBONUI_API CMyToolBarButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCommand = 40324;
    static constexpr QRgb kTextColor = 0xFF826FE6; // RGB(130, 111, 230)
    // Room beside the text.
    static constexpr int kExtraWidth = 150;

    CMyToolBarButton(std::function<QString()> text, QWidget* parent = nullptr);
    QString Text() const { return m_Text ? m_Text() : QString(); }
    // Asks the program for the text again: the button is laid out and drawn
    // anew only when it changed.
    void Refresh();
    // The width the text asks for: its width in the button's font plus 150.
    int MeasureItem() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The text drawn: the program's when first drawn, then as of the last
    // refresh.
    const QString& Shown() const;
    std::function<QString()> m_Text;
    mutable QString m_sShown;
    mutable bool m_bAsked = false;
};

// A button whose click anywhere opens its menu.
class VXRIBBONUI_API CMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit CMenuButton(QWidget* parent = nullptr);
};

// A button over a list of commands: it shows the chosen command's text and
// runs that command when clicked; its menu offers every command.
class VXRIBBONUI_API CMenuRibonButton : public QToolButton {
    Q_OBJECT
public:
    // `commandString` gives a command's string ("description\ntext" or a
    // plain text); with `useCommandStrings` false every item shows the
    // button's own text.
    CMenuRibonButton(int id, const QString& text, std::function<std::string(int)> commandString,
                     bool useCommandStrings = true, int columns = 1, QWidget* parent = nullptr);

    void AddCommand(int id);
    int GetCount() const { return int(m_arrCommands.size()); }
    int GetCommand(int index) const;
    // The item's text; with command strings its description in `other`.
    QString GetItemText(int index, QString* other = nullptr) const;
    // Chooses item `index`: the button's command and text become the
    // item's; an index outside the commands keeps the button's own.
    void SelectItem(int index);
    int GetSelected() const { return m_nSelected; }
    // The command a click runs now.
    int GetCurrentCommand() const { return m_nCommand; }
    int GetColumns() const { return m_nColumns; }
    // The items' images (by position) and the button's own image, shown
    // while no item is chosen.
    void SetImages(std::function<QIcon(int)> itemImage, const QIcon& own);
    // The menu's items (in a two-column menu they sit in a grid).
    const std::vector<QAction*>& ItemActions() const { return m_arrActions; }
    // Room for the largest of its items' texts, whichever it shows (10
    // pixels more each way for a text below the picture), so the panel
    // keeps its layout when another item is chosen.
    QSize sizeHint() const override;

signals:
    // The user chose item `index` of the menu (before CommandChosen).
    void ItemChosen(int index);
    // An item of the menu (or the button itself) ran a command.
    void CommandChosen(int id);

private:
    void RebuildMenu();
    void ShowImage();

    int m_nOwnId;
    int m_nCommand;
    QString m_sOwnText;
    std::function<std::string(int)> m_CommandString;
    bool m_bUseCommandStrings;
    int m_nColumns;
    std::vector<int> m_arrCommands;
    int m_nSelected = -1;
    QMenu* m_pMenu;
    std::vector<QAction*> m_arrActions;
    std::function<QIcon(int)> m_ItemImage;
    QIcon m_OwnImage;
};

// An edit box of at least a minimum width (80 by default), optionally
// read-only (then it never takes the keyboard focus).
class VXRIBBONUI_API CMYRibbonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CMYRibbonEdit(int minWidth = 80, bool readOnly = false, QWidget* parent = nullptr);
    // Setting the text it already has does nothing (no edit signal, the
    // cursor stays).
    void SetEditText(const QString& text);
    int MinWidth() const { return m_nMinWidth; }

private:
    int m_nMinWidth;
};

// A read-only edit used as the current material's label.
class VXRIBBONUI_API CMenuResinLbl : public CMYRibbonEdit {
    Q_OBJECT
public:
    explicit CMenuResinLbl(QWidget* parent = nullptr) : CMYRibbonEdit(80, true, parent) {}
};

// A material combo: a colour swatch before every item.
class VXRIBBONUI_API CMatrlComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CMatrlComboBox(MaterialColorLookup colors, QWidget* parent = nullptr);
    // The items with their swatches (the swatches are made anew) and each
    // item's tip in the list (`tips` by position; cut to kListTipLength).
    void SetItems(const std::vector<std::string>& items, const std::vector<std::string>& tips = {});
    // The swatch colour of a material.
    QRgb SwatchColor(const std::string& material) const;
    void SetColors(MaterialColorLookup colors) { m_Colors = std::move(colors); }
    void SetDescriptions(MaterialDescriptionLookup describe) { m_Describe = std::move(describe); }
    // The description a material menu shows beside a material's item: only
    // a material with a colour entry has one there.
    std::string MenuDescription(const std::string& material) const;

protected:
    MaterialColorLookup m_Colors;
    MaterialDescriptionLookup m_Describe;
};

// The object-material combo of three-material trays: in two-level mode its
// drop-down is a menu of the tray's materials with one sub-menu per group
// of mixes; in single-level mode the list (or the palette picture) of a
// material combo.
class VXRIBBONUI_API CTwoLevelMatrlComboBox : public CMatrlComboBox {
    Q_OBJECT
public:
    explicit CTwoLevelMatrlComboBox(MaterialColorLookup colors, QWidget* parent = nullptr);

    // What a drop-down opens: the two-level menu, or none for the list (or
    // the palette picture when one is set). Asked at each drop-down.
    using DropDown = std::function<std::optional<CVxRibbonMenuItem>()>;
    void SetDropDown(DropDown dropDown) { m_DropDown = std::move(dropDown); }
    // The palette picture offered in single-level mode instead of the list
    // (a null image: the list).
    void SetPalettePicture(const QImage& picture) { m_Palette = picture; }
    // The menu of a two-level drop-down: a material item per command
    // entry, a sub-menu per non-empty pop-up entry.
    QMenu* BuildMenu(const CVxRibbonMenuItem& entries);
    // The palette window open now, null when none.
    class CMFCColorTriangle* OpenPalette() const {
        return m_pPalette;
    }
    // The description tip beside the material menu's items.
    const CTrackTipWnd& MaterialTip() const { return m_MaterialTip; }

    void showPopup() override;

signals:
    // A material was chosen in the list or the palette (its index), or in
    // the menu where it has no command.
    void MaterialChosen(int index);
    // A material item of the menu with its command was chosen.
    void MaterialCommand(int command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tip of the menu item under the mouse: the material's description
    // beside it, or none.
    void ShowMaterialTip(QMenu* menu, QAction* action);

    DropDown m_DropDown;
    QImage m_Palette;
    class CMFCColorTriangle* m_pPalette = nullptr;
    CTrackTipWnd m_MaterialTip;
};

// The palette picture from which a material is picked by its colour: a
// pop-up that closes when clicked outside its picture or after a pick.
class VXRIBBONUI_API CMFCColorTriangle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMarginX = 16, kMarginY = 12, kImageX = 7, kImageY = 6;
    // How long a tip over the picture stays without a move.
    static constexpr int kTipShowMs = 16960;

    explicit CMFCColorTriangle(const QImage& picture, QWidget* parent = nullptr);
    // The colours of the materials offered.
    void AddMaterial(QRgb color, const std::string& name);
    // The material of a colour (each channel's two low bits cleared).
    std::optional<std::string> ColorToMaterial(QRgb color) const;
    // The picture's colour at a point of the window; 0 outside the picture.
    QRgb ColorAt(const QPoint& pos) const;
    // The tool tip at a point: the material's name or "Select Material".
    QString TipAt(const QPoint& pos) const;
    void SetDescriptions(MaterialDescriptionLookup describe) { m_Describe = std::move(describe); }
    // The description under the tip's name: the material's at the point,
    // empty where the colour names no material.
    QString DescriptionAt(const QPoint& pos) const;

signals:
    void MaterialPicked(const QString& name);

protected:
    bool event(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The whole tip at a point: the name, and the description below it.
    QString TipTextAt(const QPoint& pos) const;

    QImage m_Picture;
    CVxPaletteColors m_mapColors;
    MaterialDescriptionLookup m_Describe;
    // The material the shown tip is about; a move onto another renews it.
    QString m_sLastMaterial;
};
