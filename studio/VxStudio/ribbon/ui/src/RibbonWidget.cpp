/*
 * Builds a tabbed ribbon out of Qt widgets from a bar model and keeps the two in step. The bar
 * reports changes through one listener: a layout change rebuilds every page, a state change
 * refreshes the existing widgets, and any other change only switches tab and page. User input goes
 * the other way, written into the model first and then announced by a signal. All paths share
 * m_bSyncing, which is set while the code itself changes widgets so that their signals are not
 * taken for user input.
 */
#include "VxRibbonUi/RibbonWidget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

CVxRibbonWidget::CVxRibbonWidget(CVxRibbonBar& bar, QWidget* parent) : QWidget(parent), m_Bar(bar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    m_pTabs = new QTabBar(this);
    m_pTabs->setDrawBase(true);
    m_pPages = new QStackedWidget(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pPages);
    // Only the bar is told here. The stacked page is switched in OnChange or Rebuild, not by the
    // tab bar.
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (m_bSyncing || tab < 0)
            return;
        for (const auto& [category, t] : m_TabOfCategory)
            if (t == tab) {
                m_Bar.SetActiveCategory(category);
                emit CategoryActivated(category);
            }
    });
    m_Bar.SetListener([this](CVxRibbonBar::Change change) { OnChange(change); });
    Rebuild();
}

CVxRibbonWidget::~CVxRibbonWidget() {
    // The listener captures this, so it must go before the widget does. The bar therefore has to
    // outlive the widget.
    m_Bar.SetListener({});
}

void CVxRibbonWidget::OnChange(CVxRibbonBar::Change change) {
    if (change == CVxRibbonBar::Change::Layout)
        Rebuild();
    else if (change == CVxRibbonBar::Change::State)
        SyncStates();
    else if (m_TabOfCategory.count(m_Bar.GetActiveCategory())) {
        // A hidden category has no tab and is skipped by the count check, since operator[] would
        // insert it with tab 0. The flag keeps setCurrentIndex from activating the category again.
        m_bSyncing = true;
        const int tab = m_TabOfCategory[m_Bar.GetActiveCategory()];
        m_pTabs->setCurrentIndex(tab);
        m_pPages->setCurrentIndex(tab);
        m_bSyncing = false;
    }
}

void CVxRibbonWidget::Rebuild() {
    // Removing and adding tabs emits currentChanged, which would otherwise change the active
    // category halfway through the rebuild.
    m_bSyncing = true;
    m_Widgets.clear();
    m_TabOfCategory.clear();
    while (m_pTabs->count() > 0)
        m_pTabs->removeTab(0);
    while (QWidget* page = m_pPages->widget(0)) {
        // removeWidget only takes the page out of the stack, so it is deleted by hand, and its
        // element widgets go with it.
        m_pPages->removeWidget(page);
        delete page;
    }
    for (int i = 1; i <= m_Bar.GetCategoryCount(); ++i) {
        CVxRibbonCategory* c = m_Bar.GetCategory(i);
        if (!c->visible)
            continue;
        // Categories count from 1 and tabs from 0, and hidden categories take no tab. With
        // categories 1 to 3 and the second hidden, the map holds 1 to 0 and 3 to 1.
        m_TabOfCategory[i] = m_pTabs->addTab(QString::fromStdString(c->name));
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(4, 4, 4, 4);
        // Elements keep their size; a narrow window scrolls the panels.
        row->setSizeConstraint(QLayout::SetMinAndMaxSize);
        for (CVxRibbonPanel& p : c->panels) {
            auto* group = new QGroupBox(QString::fromStdString(p.name), page);
            auto* cells = new QHBoxLayout(group);
            cells->setContentsMargins(4, 2, 4, 2);
            for (CVxRibbonElement& e : p.elements)
                cells->addWidget(MakeElement(e, group));
            row->addWidget(group);
        }
        row->addStretch(1);
        auto* scroll = new QScrollArea;
        // The scroll area takes ownership of the page, which was created without a parent.
        scroll->setWidget(page);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Vertical scrolling is off, so room for the horizontal bar is reserved up front;
        // otherwise it would cover the bottom of the panels.
        scroll->setMinimumHeight(page->sizeHint().height() +
                                 scroll->horizontalScrollBar()->sizeHint().height() + 2);
        m_pPages->addWidget(scroll);
    }
    if (m_TabOfCategory.count(m_Bar.GetActiveCategory())) {
        m_pTabs->setCurrentIndex(m_TabOfCategory[m_Bar.GetActiveCategory()]);
        m_pPages->setCurrentIndex(m_TabOfCategory[m_Bar.GetActiveCategory()]);
    }
    m_bSyncing = false;
    // SyncStates clears m_bSyncing when it ends, so it is called after the guarded part, not
    // inside it.
    SyncStates();
}

// Creates the bare widget; texts, items and states come later from SyncStates. The handlers and
// m_Widgets keep the element's address, so elements must stay where they are until the next
// Rebuild.
QWidget* CVxRibbonWidget::MakeElement(CVxRibbonElement& e, QWidget* parent) {
    QWidget* w = nullptr;
    const int id = e.id;
    CVxRibbonElement* element = &e;
    switch (e.kind) {
    case RibbonKind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setMinimumContentsLength(12);
        connect(combo, &QComboBox::activated, this, [this, element, id](int index) {
            if (m_bSyncing)
                return;
            // Stored before the signal, so that a receiver finds the new choice in the model.
            element->selected = index;
            emit CommandRequested(id);
        });
        w = combo;
        break;
    }
    case RibbonKind::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setMaximumWidth(90);
        connect(edit, &QLineEdit::editingFinished, this, [this, element, edit, id] {
            if (m_bSyncing)
                return;
            element->editText = edit->text().toStdString();
            emit CommandRequested(id);
        });
        w = edit;
        break;
    }
    default: {
        auto* button = new QToolButton(parent);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setCheckable(e.kind == RibbonKind::Check);
        if (e.kind == RibbonKind::Popup)
            button->setPopupMode(QToolButton::InstantPopup);
        connect(button, &QToolButton::clicked, this, [this, id] {
            if (!m_bSyncing)
                emit CommandRequested(id);
        });
        w = button;
        break;
    }
    }
    w->setObjectName(QString("ribbon_%1").arg(id));
    m_Widgets.emplace(&e, w);
    return w;
}

void CVxRibbonWidget::SyncStates() {
    m_bSyncing = true;
    for (auto& [e, w] : m_Widgets) {
        w->setVisible(e->visible);
        w->setEnabled(e->enabled);
        QString tip = QString::fromStdString(e->tooltip);
        if (!e->description.empty())
            tip += "\n" + QString::fromStdString(e->description);
        w->setToolTip(tip);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (const std::string& item : e->items)
                items << QString::fromStdString(item);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            // The list is refilled only when its texts differ, which spares an unchanged combo a
            // reset on each state change. Clearing loses the current index, so it is set
            // afterwards in either case.
            if (shown != items) {
                combo->clear();
                combo->addItems(items);
            }
            combo->setCurrentIndex(e->selected);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A field being typed in keeps its text; a state change would otherwise overwrite the
            // unfinished input.
            if (!edit->hasFocus())
                edit->setText(QString::fromStdString(e->editText));
        } else if (auto* button = qobject_cast<QToolButton*>(w)) {
            button->setText(QString::fromStdString(e->text));
            // This has no effect on buttons that MakeElement did not make checkable.
            button->setChecked(e->checked);
            button->setDown(e->pressed);
        }
    }
    m_bSyncing = false;
}
