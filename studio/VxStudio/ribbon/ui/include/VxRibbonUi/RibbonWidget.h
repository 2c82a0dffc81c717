#pragma once
// The ribbon's window: one tab a visible category, the active category's
// panels as titled groups, each element as a tool button (button, check,
// popup), a combo box or an edit box. It draws the ribbon's data and writes
// the user's choices back into it (a combo's selection, an edit's text)
// before it asks for the element's command.
// Thread rule: main thread.
#include "VxRibbonUi/VxRibbonUiExport.h"

#include "VxRibbon/RibbonBar.h"

#include <QWidget>

#include <map>

class QStackedWidget;
class QTabBar;

class VXRIBBONUI_API CVxRibbonWidget : public QWidget {
    Q_OBJECT
public:
    // The widget draws `bar`, which outlives it.
    explicit CVxRibbonWidget(CVxRibbonBar& bar, QWidget* parent = nullptr);
    ~CVxRibbonWidget() override;

    CVxRibbonBar& Bar() { return m_Bar; }
    // Builds the tabs and panels again from the data.
    void Rebuild();
    // Every element's shown state from the data.
    void SyncStates();

signals:
    // The user (or an automation call) ran an element's command.
    void CommandRequested(int id);
    // The user picked another tab (1-based category index).
    void CategoryActivated(int index);

private:
    QWidget* MakeElement(CVxRibbonElement& e, QWidget* parent);
    void OnChange(CVxRibbonBar::Change change);

    CVxRibbonBar& m_Bar;
    QTabBar* m_pTabs = nullptr;
    QStackedWidget* m_pPages = nullptr;
    std::map<int, int> m_TabOfCategory; // category index -> tab
    // Widgets of the elements, by the element they show.
    std::multimap<const CVxRibbonElement*, QWidget*> m_Widgets;
    bool m_bSyncing = false;
};
