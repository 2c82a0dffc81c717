/*
 * Builds the ribbon as Qt widgets from the data in a CVxRibbonBar, keeps them in step with it and
 * sends the user's choices back. Rebuild makes the tabs, pages, application button, quick access
 * toolbar and tab row from the data, then SyncStates copies texts, enabled, checked and selected
 * states into the existing widgets. The bar's listener leads into OnChange, which picks the
 * cheapest of a rebuild, a state pass or a switch of page. In the other direction a widget's
 * signal stores the choice in its element and then emits CommandRequested. m_Widgets ties elements
 * to widgets by address, and m_bSyncing marks the widget changes made by the code, so that
 * handlers do not take them for the user's.
 */
#include "VxRibbonUi/MyRibbonBar.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "VxRibbonUi/RibbonImages.h"

#include <algorithm>

namespace my_ribbon_bar {

// A text as shown: the part before its key tip ("Cut\nx" shows "Cut").
QString Shown(const std::string& text) {
    // Only the first newline counts: a text without one is shown whole, and a text that begins
    // with one shows as empty.
    const std::size_t nl = text.find('\n');
    return QString::fromStdString(nl == std::string::npos ? text : text.substr(0, nl));
}

// The colour of a context category's tab by its colour number.
// Drops a widget of an earlier build: a change of the ribbon may come from
// a signal of that very widget (a menu item, a tab), so it goes once the
// signal has returned.
void Retire(QWidget* w) {
    // Null is accepted because a layout item may hold no widget, and the callers pass
    // item->widget() unchecked.
    if (!w)
        return;
    // Hiding and unparenting take effect at once, so searches such as findChildren no longer meet
    // the old widget. Only the deletion waits for the event loop.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// Numbers 0 to 7 pick an entry of the table. Any other number falls back to entry 0, the grey, so
// 8 and -1 both give grey.
QColor ContextColour(int colour) {
    static const QColor colours[] = {QColor(0x80, 0x80, 0x80), QColor(0xC0, 0x30, 0x30),
                                     QColor(0xE0, 0x80, 0x20), QColor(0xC8, 0xA8, 0x00),
                                     QColor(0x30, 0x90, 0x30), QColor(0x30, 0x60, 0xC0),
                                     QColor(0x70, 0x40, 0xA0), QColor(0x40, 0x90, 0xA0)};
    return colours[colour >= 0 && colour < 8 ? colour : 0];
}

} // namespace my_ribbon_bar

// The tip is a window of its own that is shown without activation and takes no focus, so an open
// menu keeps the keyboard while the tip stands beside it. Long texts wrap at 300 pixels.
CRibbonTooltipCtrl::CRibbonTooltipCtrl(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), m_pPicture(new QLabel(this)),
      m_pText(new QLabel(this)) {
    setObjectName("RibbonTooltip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    m_pText->setWordWrap(true);
    m_pText->setMaximumWidth(300);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(m_pPicture);
    row->addWidget(m_pText);
}

// The contents are set before adjustSize, so the window takes the size of the new tip and not that
// of the last one. A null picture hides its label, which leaves the whole row to the text.
void CRibbonTooltipCtrl::ShowTip(const QPoint& at, const QString& text, const QImage& picture) {
    m_pText->setText(text);
    m_pPicture->setPixmap(QPixmap::fromImage(picture));
    m_pPicture->setVisible(!picture.isNull());
    adjustSize();
    move(at);
    show();
    raise();
}

QString CRibbonTooltipCtrl::Text() const {
    return m_pText->text();
}

QImage CRibbonTooltipCtrl::Picture() const {
    // isVisibleTo asks whether the label itself was hidden, not whether the tip is on screen. The
    // picture of the last tip can therefore still be read after the tip window was hidden.
    return m_pPicture->isVisibleTo(this) ? m_pPicture->pixmap().toImage() : QImage();
}

// Creates the fixed frame once: top row, tab row and page stack. What they hold comes from
// Rebuild, which is called last because it fills the layouts made here. The bar must outlive this
// widget, as the destructor still calls it.
CMyRibbonBar::CMyRibbonBar(CVxRibbonBar& bar, QWidget* parent) : QWidget(parent), m_Bar(bar) {
    setObjectName("RibbonBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    // The top row: the application button and the quick access toolbar.
    auto* top = new QHBoxLayout;
    m_pTopRow = top;
    top->setSpacing(2);
    m_pAppButton = new QToolButton(this);
    m_pAppButton->setObjectName("ApplicationButton");
    m_pAppButton->setPopupMode(QToolButton::InstantPopup);
    m_pAppButton->setMinimumSize(45, 24);
    // The button's tool tip event is caught in eventFilter, where the tip with a picture takes the
    // place of Qt's plain one.
    m_pAppButton->installEventFilter(this);
    m_pTip = new CRibbonTooltipCtrl(this);
    top->addWidget(m_pAppButton);
    m_pQuickAccess = new QWidget(this);
    m_pQuickAccess->setObjectName("QuickAccessToolbar");
    m_pQuickLayout = new QHBoxLayout(m_pQuickAccess);
    m_pQuickLayout->setContentsMargins(0, 0, 0, 0);
    m_pQuickLayout->setSpacing(1);
    top->addWidget(m_pQuickAccess);
    top->addStretch(1);
    layout->addLayout(top);

    // The tab row: the tabs, then the menu buttons at its right end.
    auto* tabs = new QHBoxLayout;
    m_pTabs = new QTabBar(this);
    m_pTabs->setDrawBase(true);
    m_pTabs->setExpanding(false);
    tabs->addWidget(m_pTabs);
    tabs->addStretch(1);
    m_pTabButtons = new QWidget(this);
    m_pTabButtons->setObjectName("TabRowButtons");
    m_pTabButtonLayout = new QHBoxLayout(m_pTabButtons);
    m_pTabButtonLayout->setContentsMargins(0, 0, 0, 0);
    tabs->addWidget(m_pTabButtons);
    layout->addLayout(tabs);

    m_pPages = new QStackedWidget(this);
    layout->addWidget(m_pPages);
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int tab) {
        // Adding and removing tabs also fires this signal, hence the flag; -1 is what Qt reports
        // when no tab is left.
        if (m_bSyncing || tab < 0)
            return;
        for (const auto& [category, t] : m_TabOfCategory)
            if (t == tab) {
                // The program's activation follows the signal (its tab row
                // rebuilt).
                if (m_Bar.SetActiveCategory(category))
                    emit CategoryActivated(category);
                else
                    ShowActive();
                // Leave at once: a receiver of the signal may rebuild the ribbon, which clears the
                // very map this loop walks.
                return;
            }
    });
    m_Bar.SetListener([this](CVxRibbonBar::Change change) { OnChange(change); });
    Rebuild();
}

CMyRibbonBar::~CMyRibbonBar() {
    // The listener captured this widget, so the bar must drop it before the widget is gone.
    m_Bar.SetListener({});
}

// A layout change may add or remove elements, so the widgets are made again. A state change keeps
// the widgets and rewrites what they show. Any other change only moves to the active category's
// page.
void CMyRibbonBar::OnChange(CVxRibbonBar::Change change) {
    if (change == CVxRibbonBar::Change::Layout)
        Rebuild();
    else if (change == CVxRibbonBar::Change::State)
        SyncStates();
    else
        ShowActive();
}

// Moves the tab row and the page stack to the bar's active category. One number serves both,
// because Rebuild adds a tab and a page together for each visible category. An active category
// without a tab leaves the display as it is.
void CMyRibbonBar::ShowActive() {
    const auto it = m_TabOfCategory.find(m_Bar.GetActiveCategory());
    if (it == m_TabOfCategory.end())
        return;
    // The flag is a plain bool and not a counter, so it is off when this method ends. Code that
    // needs it for longer must not call ShowActive in between; Rebuild drops its own flag first.
    m_bSyncing = true;
    m_pTabs->setCurrentIndex(it->second);
    m_pPages->setCurrentIndex(it->second);
    m_bSyncing = false;
}

// Discards the widgets of the last build and makes new ones from the data. Category indices are
// 1-based while tabs count from 0 and skip invisible categories: with category 2 invisible,
// categories 1 and 3 get tabs 0 and 1. It ends with ShowActive and SyncStates, since the new
// widgets do not yet carry all their elements' states.
void CMyRibbonBar::Rebuild() {
    m_bSyncing = true;
    // Both maps describe the old widgets and go first, so nothing can look up a widget that is
    // about to be retired.
    m_Widgets.clear();
    m_TabOfCategory.clear();
    while (m_pTabs->count() > 0)
        m_pTabs->removeTab(0);
    while (QWidget* page = m_pPages->widget(0)) {
        // removeWidget takes the page out of the stack without deleting it, so the next page moves
        // to position 0 and the loop ends when the stack is empty.
        m_pPages->removeWidget(page);
        my_ribbon_bar::Retire(page);
    }
    for (int i = 1; i <= m_Bar.GetCategoryCount(); ++i) {
        CVxRibbonCategory* c = m_Bar.GetCategory(i);
        if (!c->visible)
            continue;
        const int tab = m_pTabs->addTab(my_ribbon_bar::Shown(c->name).trimmed());
        m_TabOfCategory[i] = tab;
        if (c->IsContext()) {
            // A context category: its tab in its colour, its context's name
            // above it as the tip.
            m_pTabs->setTabTextColor(tab, my_ribbon_bar::ContextColour(c->contextColour));
            m_pTabs->setTabToolTip(tab, QString::fromStdString(c->contextName));
            m_pTabs->setTabData(tab, c->contextColour);
        }
        // MakeElement and its helpers read the category's image strips and picture sizes from
        // here, so it has to be set before the first element of the page is made.
        m_pBuilding = c;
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
                if (!e.hidden)
                    cells->addWidget(MakeElement(e, group));
            row->addWidget(group);
        }
        row->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidget(page);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The vertical scroll bar is off, so the height must hold the panels and the horizontal
        // bar together. With panels 90 high and a bar of 14 the minimum is 90 + 14 + 2 = 106.
        scroll->setMinimumHeight(page->sizeHint().height() +
                                 scroll->horizontalScrollBar()->sizeHint().height() + 2);
        m_pPages->addWidget(scroll);
    }
    // The category pointer is valid only while its page is being built. From here on ElementImage
    // returns null icons.
    m_pBuilding = nullptr;
    BuildApplicationButton();
    BuildQuickAccess();
    BuildTabRow();
    m_bSyncing = false;
    ShowActive();
    SyncStates();
}

// --- menus ---

void CMyRibbonBar::FillMenu(QMenu* menu, const CVxRibbonMenuItem& item) {
    // Walks the entries in order and calls itself for each pop-up entry, so menus nest as deep as
    // the data does. Every level connects its own aboutToShow, and each menu therefore refreshes
    // only its direct items.
    for (const CVxRibbonMenuItem& i : item.items) {
        if (i.separator) {
            menu->addSeparator();
        } else if (i.popup) {
            QMenu* sub = menu->addMenu(QString::fromStdString(i.text));
            FillMenu(sub, i);
        } else {
            QAction* a = menu->addAction(QString::fromStdString(i.text));
            // The command id is stored with the action, where the state refresh below, ShowMenuTip
            // and MenuLines find it.
            a->setData(i.id);
            // The id is copied for the handler, because the menu entry may be a temporary that is
            // gone when the user clicks.
            const int id = i.id;
            connect(a, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
        }
    }
    // The commands' states when the menu opens (a look's radio mark among
    // them).
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without a state callback the items stay as they were made, enabled and unmarked.
        if (!m_CommandState)
            return;
        for (QAction* a : menu->actions()) {
            // Separators, sub-menus and items without an id have no command whose state could be
            // asked.
            if (a->isSeparator() || a->menu() || !a->data().isValid())
                continue;
            bool enabled = true, checked = false;
            m_CommandState(a->data().toInt(), enabled, checked);
            a->setEnabled(enabled);
            // An item is checkable only while it is checked, so an unchecked command shows no
            // empty box. A click may flip the mark of a checkable item, but the next opening sets
            // it again from the callback.
            a->setCheckable(checked);
            a->setChecked(checked);
        }
    });
}

// The menu belongs to `parent` and is deleted with it; FillMenu connects its commands to this
// widget.
QMenu* CMyRibbonBar::MakeMenu(const CVxRibbonMenuItem& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    FillMenu(menu, item);
    return menu;
}

// Adds one action per element, for the application menu's items and for its bottom buttons. The
// actions keep pointers into `elements`, so the vector must not grow or be replaced while the menu
// is in use; BuildApplicationButton makes a new menu after a layout change.
void CMyRibbonBar::AddElementActions(QMenu* menu, std::vector<CVxRibbonElement>& elements) {
    for (CVxRibbonElement& e : elements) {
        if (e.kind == RibbonKind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(e.text));
        a->setData(e.id);
        // The application menu's items show their large pictures.
        a->setIcon(RibbonImage(m_Bar.ApplicationMenu().largeImages, e.image));
        // The id and the states are read through this pointer when needed, so later changes to the
        // element show without a new menu.
        const CVxRibbonElement* element = &e;
        connect(a, &QAction::triggered, this,
                [this, element] { emit CommandRequested(element->id); });
        // The element's state, as the update pass left it, when the menu
        // opens.
        connect(menu, &QMenu::aboutToShow, a, [a, element] {
            a->setEnabled(element->enabled);
            a->setVisible(element->visible);
        });
    }
}

// Sets the button's texts and replaces its menu: the elements first, then up to 16 recent files
// under their title, then the bottom buttons. Without a title the recent files are left out, even
// when the list has some.
void CMyRibbonBar::BuildApplicationButton() {
    CVxApplicationMenu& app = m_Bar.ApplicationMenu();
    m_pAppButton->setText(QString::fromStdString(app.name));
    m_pAppButton->setToolTip(QString::fromStdString(app.tooltip).trimmed());
    m_pAppButton->setStatusTip(QString::fromStdString(app.description));
    // The button lets go of the old menu before it is retired, because this may run from a command
    // of that same menu.
    if (QMenu* old = m_pAppButton->menu()) {
        m_pAppButton->setMenu(nullptr);
        my_ribbon_bar::Retire(old);
    }
    auto* menu = new QMenu(m_pAppButton);
    menu->setObjectName("ApplicationMenu");
    AddElementActions(menu, app.items);
    if (!app.recentTitle.empty()) {
        menu->addSection(QString::fromStdString(app.recentTitle));
        for (std::size_t n = 0; n < app.recentFiles.size() && n < 16; ++n) {
            // The file name is put in last, so a % in it is not taken for a place marker. The
            // third file becomes "&3 name", with 3 as its access key.
            QAction* a = menu->addAction(
                QString("&%1 %2").arg(n + 1).arg(QString::fromStdString(app.recentFiles[n])));
            // Recent files take consecutive ids from 57616 by position, so the third one runs
            // 57618 and the limit of 16 ends the range at 57631.
            const int id = 57616 + int(n);
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
        }
    }
    if (!app.bottomButtons.empty()) {
        menu->addSeparator();
        AddElementActions(menu, app.bottomButtons);
    }
    // Hovering an item shows its tip, and closing the menu hides the tip, which is a window of its
    // own and would otherwise stay on the screen.
    connect(menu, &QMenu::hovered, this, [this, menu](QAction* a) { ShowMenuTip(menu, a); });
    connect(menu, &QMenu::aboutToHide, m_pTip, &QWidget::hide);
    m_pAppButton->setMenu(menu);
    // A ribbon without an application menu shows no button for it.
    m_pAppButton->setVisible(!app.name.empty() || !app.items.empty());
}

// Shows a tip only for an item that has a picture. A null action, an item without an id and an id
// without a picture all end in a null picture and hide the tip.
void CMyRibbonBar::ShowMenuTip(QMenu* menu, QAction* action) {
    const int id = action && action->data().isValid() ? action->data().toInt() : 0;
    const QImage picture = id && m_TipImage ? m_TipImage(id) : QImage();
    if (picture.isNull()) {
        m_pTip->hide();
        return;
    }
    // Beside the menu, level with the item.
    const QRect item = menu->actionGeometry(action);
    // The action cannot be null here, since a picture needs a nonzero id and the id is read from
    // the action. The left edge of the tip starts at the menu's right edge.
    m_pTip->ShowTip(menu->mapToGlobal(QPoint(menu->width(), item.top())), action->text(), picture);
}

// The application button is not in m_Widgets, so its tip is put together here by the same rule
// SyncStates uses for elements: the tip text, then the description on a new line when descriptions
// are on. For another id the first widget found answers, and an unknown id gives an empty text.
QString CMyRibbonBar::ShownTip(int id) const {
    const CVxApplicationMenu& app = m_Bar.ApplicationMenu();
    if (m_pAppButton && id == app.buttonId) {
        QString tip = QString::fromStdString(app.tooltip).trimmed();
        if (m_bTipDescriptions && !app.description.empty())
            tip += "\n" + QString::fromStdString(app.description);
        return tip;
    }
    const std::vector<QWidget*> widgets = WidgetsOf(id);
    return widgets.empty() ? QString() : widgets.front()->toolTip();
}

bool CMyRibbonBar::eventFilter(QObject* watched, QEvent* event) {
    // The application button's tip: its tool tip, its description and its
    // picture.
    if (watched == m_pAppButton && event->type() == QEvent::ToolTip) {
        const CVxApplicationMenu& app = m_Bar.ApplicationMenu();
        const QImage picture = m_TipImage ? m_TipImage(app.buttonId) : QImage();
        m_pTip->ShowTip(m_pAppButton->mapToGlobal(QPoint(0, m_pAppButton->height())),
                        ShownTip(app.buttonId), picture);
        // Reporting the event as handled keeps Qt from showing its own tool tip as well.
        return true;
    }
    // The leave event only hides the tip and is then passed on, because the button needs it for
    // its own drawing.
    if (watched == m_pAppButton && event->type() == QEvent::Leave)
        m_pTip->hide();
    return QWidget::eventFilter(watched, event);
}

// Makes the toolbar's buttons again from the bar's list, together with the menu that shows or
// hides each of them. It also runs when an item of that menu is toggled, which is why the old
// buttons are retired and not deleted on the spot.
void CMyRibbonBar::BuildQuickAccess() {
    while (QLayoutItem* item = m_pQuickLayout->takeAt(0)) {
        my_ribbon_bar::Retire(item->widget());
        // takeAt hands the layout item to the caller, so it is deleted here; the widget it held is
        // a separate object and was retired above.
        delete item;
    }
    auto* more = new QMenu(m_pQuickAccess);
    for (const CVxQuickAccessItem& q : m_Bar.QuickAccess()) {
        // The toolbar holds copies of the ribbon's elements: a command no
        // element has (an import the station leaves out) is not shown.
        const VxElementCopy copy = m_Bar.FindCopySource(q.id);
        if (!copy.element)
            continue;
        QString text = my_ribbon_bar::Shown(copy.element->text);
        // An element may have no text of its own, as when it shows only a picture; the program's
        // command text then names the button.
        if (text.isEmpty() && m_CommandText)
            text = my_ribbon_bar::Shown(m_CommandText(q.id));
        auto* button = new QToolButton(m_pQuickAccess);
        // The id is part of the object name, and SyncStates and ShownButtons read it back from
        // there: "qat_120" less its first 4 characters gives 120. A change of the prefix has to be
        // made in all three places.
        button->setObjectName(QString("qat_%1").arg(q.id));
        button->setText(text);
        button->setToolTip(QString(text).remove('&'));
        // Its element's small picture from the strip its holder has now
        // (a category's pictures dropped by "Clear" leave the caption).
        const QIcon icon = CopyPicture(q.id);
        button->setIcon(icon);
        button->setIconSize(QSize(copy.width, copy.height));
        button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        // A hidden command still gets its button, so its position in the row is kept, and it still
        // gets its menu item, so the user can bring it back.
        button->setVisible(q.visible);
        const int id = q.id;
        connect(button, &QToolButton::clicked, this, [this, id] { emit CommandRequested(id); });
        m_pQuickLayout->addWidget(button);
        // The toolbar's own menu shows or hides each of its commands.
        QAction* a = more->addAction(text);
        a->setCheckable(true);
        // The mark is set before the signal is connected; the other way round each visible command
        // would start another build here.
        a->setChecked(q.visible);
        connect(a, &QAction::toggled, this, [this, id](bool on) {
            // The item is looked up by id at the time of the click, as the list may have been
            // replaced since the menu was made.
            for (CVxQuickAccessItem& item : m_Bar.QuickAccess())
                if (item.id == id)
                    item.visible = on;
            BuildQuickAccess();
        });
    }
    more->addSeparator();
    QAction* customize = more->addAction("More Commands...");
    connect(customize, &QAction::triggered, this, [this] { emit CustomizeRequested(); });
    auto* drop = new QToolButton(m_pQuickAccess);
    // This name lacks the "qat_" prefix, so the state pass and ShownButtons pass over the arrow
    // button.
    drop->setObjectName("CustomizeQuickAccessToolbar");
    drop->setToolTip("Customize Quick Access Toolbar");
    drop->setArrowType(Qt::DownArrow);
    drop->setAutoRaise(true);
    drop->setPopupMode(QToolButton::InstantPopup);
    drop->setMenu(more);
    m_pQuickLayout->addWidget(drop);
}

// Makes the menu buttons at the right end of the tab row. Each one opens its menu on a click and
// runs no command of its own; an id above 0 only decides which button class is used.
void CMyRibbonBar::BuildTabRow() {
    while (QLayoutItem* item = m_pTabButtonLayout->takeAt(0)) {
        my_ribbon_bar::Retire(item->widget());
        delete item;
    }
    for (const CVxTabButton& b : m_Bar.TabRow()) {
        QToolButton* button = b.id > 0 ? new CMenuButton(m_pTabButtons) : new QToolButton;
        button->setParent(m_pTabButtons);
        const QString text = my_ribbon_bar::Shown(b.text);
        button->setText(text);
        // The object name below carries the button's text, so the id travels in a property, where
        // ShownButtons reads it.
        button->setProperty("command", b.id);
        // A button with a picture of the ribbon bar's own (About) shows it
        // beside its text.
        const QIcon icon = b.image >= 0 ? RibbonImage(kRibbonBarImages, b.image) : QIcon();
        if (!icon.isNull()) {
            button->setIcon(icon);
            button->setIconSize(QSize(16, 16));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setObjectName("tab_" + QString(text).remove('&'));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(MakeMenu(b.menu, button));
        m_pTabButtonLayout->addWidget(button);
    }
}

// Looks the source up anew on each call, so the icon follows the strip the element's holder has at
// that moment. A source without a picture gives a null icon, which makes the toolbar button show
// its text.
QIcon CMyRibbonBar::CopyPicture(int id) const {
    const VxElementCopy copy = m_Bar.FindCopySource(id);
    return copy.HasPicture() ? RibbonImage(copy.strip, copy.index) : QIcon();
}

std::vector<int> CMyRibbonBar::QuickAccessCommands() const {
    std::vector<int> ids;
    for (const CVxQuickAccessItem& q : m_Bar.QuickAccess())
        if (q.visible)
            ids.push_back(q.id);
    return ids;
}

// Puts the given commands first, in their order and visible, and appends the toolbar's other
// commands as hidden. With 1, 2, 3 in the toolbar and 3, 1 given, the list becomes 3, 1 and a
// hidden 2. The new list is built aside because the old one is still read while it grows.
void CMyRibbonBar::SetQuickAccessCommands(const std::vector<int>& ids) {
    std::vector<CVxQuickAccessItem>& qat = m_Bar.QuickAccess();
    std::vector<CVxQuickAccessItem> next;
    for (int id : ids)
        next.push_back({id, true});
    // Commands the user took out stay in the toolbar's menu, unchecked.
    for (const CVxQuickAccessItem& q : qat)
        if (std::find(ids.begin(), ids.end(), q.id) == ids.end())
            next.push_back({q.id, false});
    qat = next;
    BuildQuickAccess();
}

// Collects the commands the user cannot see in the ribbon: elements marked hidden, everything in
// an invisible category and the categories' lists of hidden elements. One element can meet several
// of these conditions, so an id is added only once, at its first place. Children of a group are
// not walked.
std::vector<int> CMyRibbonBar::HiddenCommands() const {
    std::vector<int> ids;
    auto add = [&ids](const CVxRibbonElement& e) {
        if (std::find(ids.begin(), ids.end(), e.id) == ids.end())
            ids.push_back(e.id);
    };
    for (int i = 1; i <= m_Bar.GetCategoryCount(); ++i) {
        const CVxRibbonCategory* c = m_Bar.GetCategory(i);
        for (const CVxRibbonPanel& p : c->panels)
            for (const CVxRibbonElement& e : p.elements)
                if (e.hidden)
                    add(e);
        if (!c->visible)
            for (const CVxRibbonPanel& p : c->panels)
                for (const CVxRibbonElement& e : p.elements)
                    add(e);
        for (const CVxRibbonElement& e : c->hiddenElements)
            add(e);
    }
    return ids;
}

// Opens the menu or list of the first widget of this id that can be seen. Pages behind the current
// one are hidden by the stack, so their widgets are skipped. False means that no visible widget of
// the id has something to open.
bool CMyRibbonBar::ShowPopup(int id) {
    for (QWidget* w : WidgetsOf(id)) {
        if (!w->isVisibleTo(this))
            continue;
        if (auto* button = qobject_cast<QToolButton*>(w); button && button->menu()) {
            // popup returns at once, unlike exec, so the caller goes on while the menu is open.
            button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
            return true;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->showPopup();
            return true;
        }
    }
    return false;
}

namespace my_ribbon_bar {

// Writes a menu as lines of id and text, depth first: a sub-menu gives "0 text", followed by its
// own items. Section titles are separators to Qt and are left out. An action without an id also
// gives 0.
void MenuLines(const QMenu* menu, QStringList& out) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        if (const QMenu* sub = a->menu()) {
            out << "0 " + a->text();
            MenuLines(sub, out);
        } else {
            out << QString("%1 %2").arg(a->data().toInt()).arg(a->text());
        }
    }
}

} // namespace my_ribbon_bar

// Lists what a row shows, one line per button as its id, its text and " picture" when an icon is
// drawn. Visibility is tested against the holder and not the screen, so the list is right even
// while the window is hidden. For the panels only the current page is listed.
QStringList CMyRibbonBar::ShownButtons(ButtonRow row) const {
    if (row == ButtonRow::Menus) {
        QStringList out;
        if (m_pAppButton->isVisibleTo(this) && m_pAppButton->menu())
            my_ribbon_bar::MenuLines(m_pAppButton->menu(), out);
        for (QToolButton* b : m_pTabButtons->findChildren<QToolButton*>())
            if (b->objectName().startsWith("tab_") && b->isVisibleTo(m_pTabButtons) && b->menu()) {
                out << "0 " + b->text();
                my_ribbon_bar::MenuLines(b->menu(), out);
            }
        return out;
    }
    QWidget* holder = row == ButtonRow::QuickAccess ? m_pQuickAccess
                      : row == ButtonRow::TabRow    ? m_pTabButtons
                                                    : m_pPages->currentWidget();
    QStringList out;
    if (!holder)
        return out;
    // The search goes through all levels, since panel buttons sit inside groups. It also meets
    // buttons that are not commands, and the name prefixes below sort those out.
    for (QToolButton* b : holder->findChildren<QToolButton*>()) {
        const QString name = b->objectName();
        int id = 0;
        if (row == ButtonRow::QuickAccess && name.startsWith("qat_"))
            id = name.mid(4).toInt();
        else if (row == ButtonRow::TabRow && name.startsWith("tab_"))
            id = b->property("command").toInt();
        else if (row == ButtonRow::Panels && name.startsWith("ribbon_"))
            id = name.mid(7).toInt();
        else
            continue;
        if (!b->isVisibleTo(holder))
            continue;
        QString line = QString("%1 %2").arg(id).arg(b->text());
        // A button may have an icon and still show text only, so the style is checked too.
        if (!b->icon().isNull() && b->toolButtonStyle() != Qt::ToolButtonTextOnly)
            line += " picture";
        out << line;
    }
    return out;
}

// Drives the two-level material menu as a user would: opens the combo's drop-down, goes into
// `group` (empty for the top level), points at `item` and returns the tip shown there. `items`
// receives the texts of the level reached and stays empty when the group is not found. With
// `choose` the item is also run.
QString CMyRibbonBar::MaterialMenuItem(int id, const QString& group, const QString& item,
                                       bool choose, QStringList& items) {
    items.clear();
    CTwoLevelMatrlComboBox* combo = nullptr;
    for (QWidget* w : WidgetsOf(id))
        if (auto* two = qobject_cast<CTwoLevelMatrlComboBox*>(w); two && two->isVisibleTo(this))
            combo = two;
    if (!combo)
        return {};
    combo->showPopup();
    QMenu* menu = nullptr;
    for (QMenu* m : combo->findChildren<QMenu*>("TwoLevelMaterialMenu", Qt::FindDirectChildrenOnly))
        if (m->isVisible())
            menu = m;
    if (!menu)
        return {};
    QMenu* level = group.isEmpty() ? menu : nullptr;
    for (QAction* a : menu->actions())
        if (!level && a->menu() && a->text() == group) {
            level = a->menu();
            // The sub-menu is opened where Qt would place it, at the right edge of its parent and
            // level with its item.
            level->popup(menu->mapToGlobal(QPoint(menu->width(), menu->actionGeometry(a).top())));
        }
    QString tip;
    if (level) {
        QAction* current = nullptr;
        for (QAction* a : level->actions()) {
            if (a->isSeparator())
                continue;
            items << a->text();
            // When two items have the same text the first one is taken.
            if (!current && a->text() == item)
                current = a;
        }
        if (current) {
            // Making the item active stands in for the mouse, and the tip follows the active item.
            // The text is read before the menu closes, because the tip ends with the menu.
            level->setActiveAction(current);
            if (combo->MaterialTip().IsShown())
                tip = combo->MaterialTip().Text();
        }
        // The click: the menu ends and the item's command runs.
        if (current && choose) {
            // The menu closes before the command runs, as the command may rebuild the ribbon.
            // Nothing of the menu is touched after the trigger.
            menu->close();
            current->trigger();
            return tip;
        }
    }
    menu->close();
    return tip;
}

// Searches all entries, since the map is ordered by element address and not by id. The result
// therefore has no display order, and one id may give several widgets.
std::vector<QWidget*> CMyRibbonBar::WidgetsOf(int id) const {
    std::vector<QWidget*> out;
    for (const auto& [e, w] : m_Widgets)
        if (e->id == id)
            out.push_back(w);
    return out;
}

// --- elements ---

void CMyRibbonBar::SetMaterialColors(MaterialColorLookup colors) {
    // The combos hold their own copy of the lookup and swatches already made from it, so both have
    // to be renewed.
    m_Colors = std::move(colors);
    RefillCombos();
}

void CMyRibbonBar::SetMaterialDescriptions(MaterialDescriptionLookup describe) {
    m_Describe = std::move(describe);
    RefillCombos();
}

void CMyRibbonBar::RefillCombos() {
    // The refill changes the combos' selection, which must not reach the handlers as a choice.
    m_bSyncing = true;
    for (auto& [e, w] : m_Widgets)
        if (auto* combo = qobject_cast<CMatrlComboBox*>(w)) {
            // The lookups go in before the items, because filling the combo makes the swatches.
            // The selection is set last, since new items do not keep the old one.
            combo->SetColors(m_Colors);
            combo->SetDescriptions(m_Describe);
            FillCombo(combo, *e);
            combo->setCurrentIndex(e->selected);
        }
    m_bSyncing = false;
}

void CMyRibbonBar::FillCombo(CMatrlComboBox* combo, const CVxRibbonElement& e) {
    // A list item's tip: the material's description, or its name.
    std::vector<std::string> tips;
    // GetItemDescription counts items from 1, hence i + 1. The tips are matched to the items by
    // position, so exactly one is added for each item.
    for (std::size_t i = 0; i < e.items.size(); ++i)
        tips.push_back(GetItemDescription(e, int(i) + 1, m_Describe));
    combo->SetItems(e.items, tips);
}

// Makes the plain or the two-level combo for an element. Its handlers keep the element's address,
// which has to stay valid until the next Rebuild replaces the combo. MakeElement enters the result
// in m_Widgets.
QWidget* CMyRibbonBar::MakeMaterialCombo(CVxRibbonElement& e, QWidget* parent) {
    CVxRibbonElement* element = &e;
    const int id = e.id;
    CMatrlComboBox* combo = nullptr;
    if (e.twoLevel) {
        auto* two = new CTwoLevelMatrlComboBox(m_Colors, parent);
        two->SetDropDown([this, element, two]() {
            CVxRibbonMenuItem menu;
            // The callback may change the element's items and selection, so it runs before the
            // combo is filled. The palette picture is asked for only when no two-level menu
            // results.
            const bool twoLevel = m_DropDown && m_DropDown(*element, menu);
            // The drop-down rebuilt the items: show them before the menu.
            m_bSyncing = true;
            FillCombo(two, *element);
            two->setCurrentIndex(element->selected);
            m_bSyncing = false;
            two->SetPalettePicture(!twoLevel && m_Palette ? m_Palette() : QImage());
            return twoLevel ? std::optional<CVxRibbonMenuItem>(menu) : std::nullopt;
        });
        // A material item's command chooses the item; the combo's own
        // command then gives the choice to the selection, as a choice in
        // the list does.
        connect(two, &CTwoLevelMatrlComboBox::MaterialCommand, this, [this, id](int command) {
            // The order matters: the first command selects the material and the second one, the
            // combo's own, applies the selection. Swapped, the old selection would be applied.
            emit CommandRequested(command);
            emit CommandRequested(id);
        });
        connect(two, &CTwoLevelMatrlComboBox::MaterialChosen, this, [this, element, id](int index) {
            if (m_bSyncing)
                return;
            element->selected = index;
            emit CommandRequested(id);
        });
        combo = two;
    } else {
        combo = new CMatrlComboBox(m_Colors, parent);
    }
    combo->SetDescriptions(m_Describe);
    combo->setMinimumContentsLength(12);
    if (e.width > 0)
        combo->setMinimumWidth(e.width);
    // Qt sends activated for a choice by the user, even of the item already selected, and not for
    // setCurrentIndex.
    connect(combo, &QComboBox::activated, this, [this, element, id](int index) {
        if (m_bSyncing)
            return;
        element->selected = index;
        emit CommandRequested(id);
    });
    return combo;
}

// Makes the widget for one element by its kind, names it "ribbon_" with its id and enters it in
// m_Widgets, through which SyncStates reaches it. It must run while m_pBuilding is set, or the
// pictures are missing.
QWidget* CMyRibbonBar::MakeElement(CVxRibbonElement& e, QWidget* parent) {
    QWidget* w = nullptr;
    const int id = e.id;
    CVxRibbonElement* element = &e;
    auto command = [this, element] {
        // The id is read from the element at the time of the click, and a click signal during a
        // state pass is not passed on.
        if (!m_bSyncing)
            emit CommandRequested(element->id);
    };
    switch (e.kind) {
    case RibbonKind::Combo:
        w = MakeMaterialCombo(e, parent);
        break;
    case RibbonKind::Edit: {
        auto* cell = new QWidget(parent);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(my_ribbon_bar::Shown(e.text), cell);
        label->setObjectName("label");
        row->addWidget(label);
        auto* edit = new CMYRibbonEdit(e.width > 0 ? e.width : 80, e.readOnly, cell);
        row->addWidget(edit);
        // Qt sends editingFinished on Return and when the edit loses the focus, so the command can
        // come without a key press.
        connect(edit, &QLineEdit::editingFinished, this, [this, element, edit, id] {
            if (m_bSyncing || edit->isReadOnly())
                return;
            element->editText = edit->text().toStdString();
            emit CommandRequested(id);
        });
        // The map gets the edit itself and not the cell around it, because states and text belong
        // to the edit. SyncStates finds the cell as the edit's parent, so the edit must stay a
        // direct child of it. The early return keeps the cell from being entered as well.
        m_Widgets.emplace(&e, edit);
        w = cell;
        w->setObjectName(QString("ribbon_%1").arg(id));
        return w;
    }
    case RibbonKind::Label:
        w = new QLabel(my_ribbon_bar::Shown(e.text), parent);
        break;
    case RibbonKind::Group: {
        w = new QWidget(parent);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        // Each child registers itself in the recursive call, and the group's own widget is
        // registered after the switch. Disabling the group therefore disables its children too.
        for (CVxRibbonElement& child : e.children)
            if (!child.hidden)
                row->addWidget(MakeElement(child, w));
        break;
    }
    case RibbonKind::MenuGallery: {
        // The command's text: the element's own list of texts.
        auto text = [element](int command) {
            // The two lists are matched by position, and the text list may be the shorter one; a
            // command beyond its end gets an empty text.
            for (std::size_t i = 0; i < element->commands.size(); ++i)
                if (element->commands[i] == command && i < element->commandTexts.size())
                    return element->commandTexts[i];
            return std::string();
        };
        auto* gallery =
            new CMenuRibonButton(e.baseId ? e.baseId : e.id, my_ribbon_bar::Shown(e.text), text,
                                 !e.commandTexts.empty(), e.columns, parent);
        for (int c : e.commands)
            gallery->AddCommand(c);
        gallery->SelectItem(e.shown);
        // Its items' pictures, unless the ribbon dropped them.
        const int strip = e.menuImagesShown ? e.menuImages : 0;
        gallery->SetImages(
            strip ? std::function<QIcon(int)>([strip](int i) { return RibbonImage(strip, i); })
                  : std::function<QIcon(int)>(),
            ElementImage(e, true));
        gallery->setIconSize(m_pBuilding ? QSize(m_pBuilding->largeWidth, m_pBuilding->largeHeight)
                                         : QSize(24, 24));
        // The gallery sends ItemChosen before CommandChosen, so the element already knows the
        // shown item when the command is requested.
        connect(gallery, &CMenuRibonButton::ItemChosen, this,
                [element](int index) { element->Show(index); });
        connect(gallery, &CMenuRibonButton::CommandChosen, this, [this](int c) {
            if (!m_bSyncing)
                emit CommandRequested(c);
        });
        w = gallery;
        break;
    }
    case RibbonKind::Popup: {
        // No click is connected: the button only opens its menu, and the menu's items run the
        // commands.
        auto* button = new CMenuButton(parent);
        button->setMenu(MakeMenu(e.menu, button));
        w = button;
        break;
    }
    default: {
        QToolButton* button = MakeButton(e, parent);
        // Qt flips a checkable button on a click, but the element's own flag is not changed here.
        // The next SyncStates sets the button back to what the data says.
        button->setCheckable(e.kind == RibbonKind::Check);
        // A button with a menu: a click runs its command, its arrow opens
        // the menu (Paste and its special paste).
        if (!e.menu.items.empty()) {
            button->setMenu(MakeMenu(e.menu, button));
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        connect(button, &QToolButton::clicked, this, command);
        w = button;
        break;
    }
    }
    w->setObjectName(QString("ribbon_%1").arg(id));
    m_Widgets.emplace(&e, w);
    return w;
}

// The index of an element counts within the strip of its category, so an icon can be found only
// while that category is being built.
QIcon CMyRibbonBar::ElementImage(const CVxRibbonElement& e, bool large) const {
    if (!m_pBuilding)
        return QIcon();
    return large ? RibbonImage(m_pBuilding->largeImages, e.largeImage)
                 : RibbonImage(m_pBuilding->smallImages, e.image);
}

// Picks the button class in a fixed order: changing caption, fixed caption, always large, plain.
// An element with several of these marks gets the first one's class. Checkability, menu and click
// are added by the caller.
QToolButton* CMyRibbonBar::MakeButton(CVxRibbonElement& e, QWidget* parent) {
    const QSize small =
        m_pBuilding ? QSize(m_pBuilding->smallWidth, m_pBuilding->smallHeight) : QSize(16, 16);
    const QSize large =
        m_pBuilding ? QSize(m_pBuilding->largeWidth, m_pBuilding->largeHeight) : QSize(24, 24);
    QToolButton* button = nullptr;
    if (e.largeText) {
        auto* build = new CLargeTextButton(parent);
        build->setIcon(ElementImage(e, true));
        build->setIconSize(large);
        build->setText(my_ribbon_bar::Shown(e.text));
        return build;
    }
    if (e.fixedCaption) {
        button = new CConstTextButton(my_ribbon_bar::Shown(e.text), parent);
    } else if (e.alwaysLarge) {
        // Its large picture in a 30 x 30 box, whatever the panel's room.
        auto* always = new CAlwaysLargeButton(parent);
        always->SetAlwaysLarge();
        always->setIcon(ElementImage(e, true));
        return always;
    } else {
        button = new QToolButton(parent);
    }
    // A button with a large picture shows it above its caption; one with a
    // small picture only beside it; one without a picture its caption.
    const bool isLarge = e.largeImage >= 0;
    const QIcon icon = ElementImage(e, isLarge);
    button->setIcon(icon);
    button->setIconSize(isLarge ? large : small);
    // The icon is tested first: an index beyond the strip gives a null icon, and the button then
    // shows its caption even when a large picture was named.
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly
                               : isLarge     ? Qt::ToolButtonTextUnderIcon
                                             : Qt::ToolButtonTextBesideIcon);
    return button;
}

void CMyRibbonBar::SetLoadedMaterialsText(std::function<std::string()> text) {
    // A second call replaces the line. Deleting null does nothing on the first call, and Qt takes
    // a deleted widget out of its layout. The new one lands behind the stretch, at the right end
    // of the top row.
    delete m_pLoaded;
    m_pLoaded = new CMyToolBarButton(
        [text = std::move(text)] { return QString::fromStdString(text ? text() : std::string()); },
        this);
    m_pTopRow->addWidget(m_pLoaded);
}

// Copies the data into the widgets that exist and adds or removes none. It is cheap enough for
// every state change because costly parts, such as the combos' swatches, are renewed only on a
// difference.
void CMyRibbonBar::SyncStates() {
    m_bSyncing = true;
    // The loaded materials' line may have changed with the states.
    if (m_pLoaded)
        m_pLoaded->Refresh();
    // The quick access toolbar's copies follow their elements (Build's
    // text among them).
    for (QToolButton* b :
         m_pQuickAccess->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!b->objectName().startsWith("qat_"))
            continue;
        // The button stores only its id, so the source element is looked up again on each pass; a
        // command that has lost its element keeps its last look.
        const CVxRibbonElement* e = m_Bar.FindCopySource(b->objectName().mid(4).toInt()).element;
        if (!e)
            continue;
        const QString text = my_ribbon_bar::Shown(e->text);
        // An element without a text leaves the button the name that BuildQuickAccess took from the
        // command text.
        if (!text.isEmpty()) {
            b->setText(text);
            b->setToolTip(QString(text).remove('&'));
        }
        b->setEnabled(e->enabled);
    }
    for (auto& [e, w] : m_Widgets) {
        // An edit's cell shows or hides with it.
        QWidget* cell = qobject_cast<CMYRibbonEdit*>(w) ? w->parentWidget() : w;
        // For an edit the whole cell is hidden, or its label would remain alone in the panel.
        cell->setVisible(e->visible);
        w->setEnabled(e->enabled);
        QString tip = QString::fromStdString(e->tooltip);
        if (m_bTipDescriptions && !e->description.empty())
            tip += "\n" + QString::fromStdString(e->description);
        if (auto* fixed = qobject_cast<CConstTextButton*>(w)) {
            // Its later text is its tip; the caption stays.
            fixed->SetText(tip);
            fixed->setChecked(e->checked);
            // Leaving here keeps the caption: this class is a QToolButton too, and the last branch
            // below would set its text.
            continue;
        }
        w->setToolTip(tip);
        if (auto* combo = qobject_cast<CMatrlComboBox*>(w)) {
            QStringList items;
            for (const std::string& item : e->items)
                items << QString::fromStdString(item);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            // The items are compared first because a refill makes each swatch anew. The selection
            // is set in either case, and after the refill, as filling would lose it; -1 shows no
            // selection.
            if (shown != items)
                FillCombo(combo, *e);
            combo->setCurrentIndex(e->selected);
        } else if (auto* edit = qobject_cast<CMYRibbonEdit*>(w)) {
            // While the user types, the edit keeps its text, and the data's text follows in a
            // later pass once the focus has gone.
            if (!edit->hasFocus())
                edit->SetEditText(QString::fromStdString(e->editText));
            if (auto* label = edit->parentWidget()->findChild<QLabel*>("label"))
                label->setText(my_ribbon_bar::Shown(e->text));
        } else if (auto* gallery = qobject_cast<CMenuRibonButton*>(w)) {
            // This test has to stand before the one for QToolButton, from which the gallery button
            // derives; otherwise the element's text would replace that of the chosen item.
            gallery->SelectItem(e->shown);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(my_ribbon_bar::Shown(e->text));
        } else if (auto* button = qobject_cast<QToolButton*>(w)) {
            button->setText(my_ribbon_bar::Shown(e->text));
            // Qt ignores setChecked on a button that is not checkable, so plain buttons need no
            // test here.
            button->setChecked(e->checked);
            button->setDown(e->pressed);
        }
    }
    m_bSyncing = false;
}
