#pragma once
// The ribbon's window, drawn from the ribbon's data: the top row with the
// application button (its menu and the recent files) and the quick access
// toolbar; the tab row with one tab a visible category (a context category
// in its colour) and the tab row's menu buttons; the active category's
// panels below, each element as the widget of its kind. It writes the
// user's choices back into the data (a combo's selection, an edit's text, a
// command button's shown item) before it asks for the element's command.
// Thread rule: main thread.
#include "VxRibbonUi/RibbonElements.h"
#include "VxRibbonUi/VxRibbonUiExport.h"

#include "VxRibbon/RibbonBar.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The ribbon's tool tip with a large picture beside its text (a recent
// tray's preview); it never takes the focus.
class VXRIBBONUI_API CRibbonTooltipCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CRibbonTooltipCtrl(QWidget* parent = nullptr);
    // Shows the tip with its left edge at `at` (global); a null picture
    // shows the text alone.
    void ShowTip(const QPoint& at, const QString& text, const QImage& picture);
    QString Text() const;
    QImage Picture() const;

private:
    class QLabel* m_pPicture;
    class QLabel* m_pText;
};

class VXRIBBONUI_API CMyRibbonBar : public QWidget {
    Q_OBJECT
public:
    // The widget draws `bar`, which outlives it.
    explicit CMyRibbonBar(CVxRibbonBar& bar, QWidget* parent = nullptr);
    ~CMyRibbonBar() override;

    CVxRibbonBar& Bar() { return m_Bar; }
    // Builds the rows and pages again from the data.
    void Rebuild();
    // Every element's shown state from the data.
    void SyncStates();
    // The application menu again (its recent files changed).
    void UpdateApplicationMenu() { BuildApplicationButton(); }

    // --- what the program supplies ---
    // A command's state for the menus (enabled, checked), asked when a menu
    // opens.
    using CommandState = std::function<void(int id, bool& enabled, bool& checked)>;
    void SetCommandState(CommandState state) { m_CommandState = std::move(state); }
    // A command's text where no element shows it (the quick access toolbar).
    void SetCommandText(std::function<std::string(int)> text) { m_CommandText = std::move(text); }
    // A material's colour for the swatches (the combos made already too).
    void SetMaterialColors(MaterialColorLookup colors);
    // A material's description, shown over the material lists and menus.
    void SetMaterialDescriptions(MaterialDescriptionLookup describe);
    // The drop-down of a two-level material combo: its menu (two-level) or
    // none, then the palette picture offered instead of a plain list.
    using MaterialDropDown = std::function<bool(CVxRibbonElement&, CVxRibbonMenuItem& menu)>;
    void SetMaterialDropDown(MaterialDropDown dropDown) { m_DropDown = std::move(dropDown); }
    void SetPalettePicture(std::function<QImage()> picture) { m_Palette = std::move(picture); }
    // The loaded materials' line at the right of the top row (command
    // 40324), its text asked for whenever it is drawn.
    void SetLoadedMaterialsText(std::function<std::string()> text);
    CMyToolBarButton* LoadedMaterialsButton() const { return m_pLoaded; }
    // The large picture of a command's tool tip (null: none).
    void SetTipImage(std::function<QImage(int)> image) { m_TipImage = std::move(image); }
    // Whether the elements' tips (and the application button's) show the
    // command's description under its name (the station's setting; on
    // unless set); taken at the next SyncStates.
    void SetShowTipDescriptions(bool show) { m_bTipDescriptions = show; }
    CRibbonTooltipCtrl* Tooltip() const { return m_pTip; }

    // --- the quick access toolbar and the customisation dialog ---
    std::vector<int> QuickAccessCommands() const;
    void SetQuickAccessCommands(const std::vector<int>& ids);
    // The picture of the toolbar's copy of command `id` (its element's
    // small one from its holder's pictures now); null for none.
    QIcon CopyPicture(int id) const;
    // The commands of the elements that are offered only to the toolbar
    // and the dialog.
    std::vector<int> HiddenCommands() const;

    // Opens the pop-up of the visible element with this id in the active
    // category; false when it has none.
    bool ShowPopup(int id);

    // --- what the program's driver reads ---
    // The tip the ribbon shows over the element of command `id` (the
    // application button's included); empty when none shows it.
    QString ShownTip(int id) const;
    // The buttons of a row as they are shown, each "ID TEXT" with
    // " picture" when it shows one: the quick access toolbar's shown
    // buttons, the tab row's buttons, or the active category's panel
    // buttons. Menus: the items of the tab row's menus and of the
    // application menu as a user opens them, each "ID TEXT" (a sub-menu's
    // items after its own line "0 TEXT").
    enum class ButtonRow { QuickAccess, TabRow, Panels, Menus };
    QStringList ShownButtons(ButtonRow row) const;
    // Opens the drop-down of the shown two-level material combo `id`, makes
    // `item` of group `group`'s sub-menu (empty: of the first level)
    // current as the mouse or the keys do, with `choose` clicks it, and
    // closes the drop-down: the material tip that was shown beside the item
    // (empty: none) and, in `items`, that menu level's texts. Nothing
    // without such a combo or when its drop-down is no menu.
    QString MaterialMenuItem(int id, const QString& group, const QString& item, bool choose,
                             QStringList& items);

    // --- for tests ---
    QTabBar* Tabs() const { return m_pTabs; }
    QToolButton* ApplicationButton() const { return m_pAppButton; }
    QWidget* QuickAccessBar() const { return m_pQuickAccess; }
    QWidget* TabRowButtons() const { return m_pTabButtons; }
    // The widgets drawing the element with this id (visible or not).
    std::vector<QWidget*> WidgetsOf(int id) const;

signals:
    // The user (or an automation call) ran a command.
    void CommandRequested(int id);
    // The user picked another tab (1-based category index).
    void CategoryActivated(int index);
    // The user asked for the customisation dialog.
    void CustomizeRequested();

private:
    QWidget* MakeElement(CVxRibbonElement& e, QWidget* parent);
    QToolButton* MakeButton(CVxRibbonElement& e, QWidget* parent);
    // The element's picture from the strips of the category being built:
    // its large one (`large`) or its small one; null beyond the strip.
    QIcon ElementImage(const CVxRibbonElement& e, bool large) const;
    QWidget* MakeMaterialCombo(CVxRibbonElement& e, QWidget* parent);
    // The combo's items from its element, each with its tip in the list.
    void FillCombo(CMatrlComboBox* combo, const CVxRibbonElement& e);
    // The combos made already take the program's lookups.
    void RefillCombos();
    void FillMenu(QMenu* menu, const CVxRibbonMenuItem& item);
    QMenu* MakeMenu(const CVxRibbonMenuItem& item, QWidget* parent);
    void BuildApplicationButton();
    void AddElementActions(QMenu* menu, std::vector<CVxRibbonElement>& elements);
    void BuildQuickAccess();
    void BuildTabRow();
    void OnChange(CVxRibbonBar::Change change);
    void ShowActive();
    // The tip of an application menu item, with its picture when it has one.
    void ShowMenuTip(QMenu* menu, QAction* action);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CVxRibbonBar& m_Bar;
    const CVxRibbonCategory* m_pBuilding = nullptr; // the category Rebuild draws now
    QHBoxLayout* m_pTopRow = nullptr;
    CMyToolBarButton* m_pLoaded = nullptr;
    QToolButton* m_pAppButton = nullptr;
    QWidget* m_pQuickAccess = nullptr;
    QHBoxLayout* m_pQuickLayout = nullptr;
    QTabBar* m_pTabs = nullptr;
    QWidget* m_pTabButtons = nullptr;
    QHBoxLayout* m_pTabButtonLayout = nullptr;
    QStackedWidget* m_pPages = nullptr;
    std::map<int, int> m_TabOfCategory; // category index -> tab
    // Widgets of the elements, by the element they show.
    std::multimap<const CVxRibbonElement*, QWidget*> m_Widgets;
    bool m_bSyncing = false;
    bool m_bTipDescriptions = true;
    CommandState m_CommandState;
    std::function<std::string(int)> m_CommandText;
    MaterialColorLookup m_Colors;
    MaterialDescriptionLookup m_Describe;
    MaterialDropDown m_DropDown;
    std::function<QImage()> m_Palette;
    std::function<QImage(int)> m_TipImage;
    CRibbonTooltipCtrl* m_pTip = nullptr;
};
