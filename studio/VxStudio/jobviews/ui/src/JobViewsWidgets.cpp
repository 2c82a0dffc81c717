/*
 * Shows the job manager's data in lists, text panels, container pictures and a side pane, and
 * passes the user's selections and clicks back. Fill, ShowHead and Refresh bring the widgets up to
 * date from the manager; between these calls the lists and texts keep what they last got. A
 * selection returns to the manager as a row number, while clicks on rows and on the tray preview
 * leave through callbacks. The container windows keep no figures of their own: they give their
 * control the measures and paint what it works out.
 */
#include "VxJobViewsUi/JQFrame.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cstdio>

namespace job_views_widgets {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The side pane's container pictures: a body, margins and a level strip.
constexpr int kBodyWidth = 44, kBodyHeight = 90;
constexpr int kBottomMargin = 12, kTopMargin = 28, kShadeOffset = 4, kLevelHeight = 6;

} // namespace job_views_widgets

// --- lists ---

CJobListView::CJobListView(CJobManager& manager, bool history, QWidget* parent)
    : CListCtrlEx(parent), m_Manager(manager), m_bHistory(history) {
    setObjectName(history ? "HistoryList" : "QueueList");
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, QColor(kJobListOddRow));
    setPalette(p);
    QStringList headers;
    for (const std::string& c : manager.Columns())
        headers << job_views_widgets::Q(c);
    setHeaderLabels(headers);
    // SizeColumns sets each width; a stretched last section would override its share.
    header()->setStretchLastSection(false);
    // Asked anew for each drop, so the answer follows the manager's state at that moment.
    accept = [this](int jobId) { return CanAcceptDrop(m_Manager, jobId, m_bHistory); };
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Fill empties the list and selects again. Without this guard the emptying would report
        // row -1 and wipe the manager's selection before Fill reads it back.
        if (m_bFilling)
            return;
        const QList<QTreeWidgetItem*> sel = selectedItems();
        const int row = sel.isEmpty() ? -1 : indexOfTopLevelItem(sel.front());
        if (m_bHistory)
            m_Manager.SelectHistoryRow(row);
        else
            m_Manager.SelectQueueRow(row);
    });
}

// Rebuilds the rows from the manager, which holds the selection as a row number; the sideways
// scroll position is saved first and put back once the rows are in again.
void CJobListView::Fill() {
    m_bFilling = true;
    const int scroll = horizontalScrollBar()->value();
    clear();
    const std::vector<JobRow>& rows = m_bHistory ? m_Manager.HistoryRows() : m_Manager.QueueRows();
    for (const JobRow& row : rows) {
        QStringList cells;
        for (const std::string& c : row.cells)
            cells << job_views_widgets::Q(c);
        auto* item = new QTreeWidgetItem(cells);
        // JobIdAt reads the id back from this role of the first column.
        item->setData(0, Qt::UserRole, row.jobId);
        addTopLevelItem(item);
    }
    const int sel = m_bHistory ? m_Manager.HistorySelection() : m_Manager.QueueSelection();
    // The check covers no selection (-1) and a list that has become shorter than the stored row.
    if (sel >= 0 && sel < topLevelItemCount())
        topLevelItem(sel)->setSelected(true);
    horizontalScrollBar()->setValue(scroll);
    m_bFilling = false;
}

// Gives 0 where there is no such row.
int CJobListView::JobIdAt(int row) const {
    const QTreeWidgetItem* item = row >= 0 ? topLevelItem(row) : nullptr;
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void CJobListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class handles the release first, so its own selection work is finished before the
    // row is reported.
    CListCtrlEx::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // The row under the cursor, wherever along it the click fell.
    QTreeWidgetItem* item = itemAt(QPoint(5, event->position().toPoint().y()));
    if (!item)
        return;
    // Selecting comes before the callback, so a changed selection has already reached the manager
    // when onRowClick runs.
    item->setSelected(true);
    if (onRowClick)
        onRowClick(indexOfTopLevelItem(item), event->globalPosition().toPoint(),
                   event->button() == Qt::RightButton);
}

void CJobListView::resizeEvent(QResizeEvent* event) {
    CListCtrlEx::resizeEvent(event);
    SizeColumns();
}

void CJobListView::SizeColumns() {
    const int columns = columnCount();
    // The scroll bar's width is passed whether or not the bar shows.
    const int w = ColumnUnit(width(), verticalScrollBar()->width(), columns);
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, ColumnWidth(c, w));
}

// --- panels ---

QLabel* CJobTextPanel::Text(int id) const {
    const auto it = m_Texts.find(id);
    return it == m_Texts.end() ? nullptr : it->second;
}

// Labels whose id is missing from the map keep their text, and texts without a label are passed
// over. This lets the same map of head texts serve both the data form and the consumption table.
void CJobTextPanel::Show(const std::map<int, std::string>& texts) {
    for (const auto& [id, label] : m_Texts) {
        const auto it = texts.find(id);
        if (it != texts.end())
            label->setText(job_views_widgets::Q(it->second));
    }
}

CDataFormView::CDataFormView(QWidget* parent) : CJobTextPanel(parent) {
    setObjectName("DataForm");
    auto* layout = new QVBoxLayout(this);
    // The texts stand until the first fill replaces them: the panels' own
    // starting texts, so the window and the panels never differ.
    const CHeadJobPanels empty;
    // Each id used here needs a starting text, as at() throws for a missing one. The order of the
    // calls is the order on screen.
    const auto label = [this, &empty, layout](int id) {
        m_Texts[id] = new QLabel(job_views_widgets::Q(empty.Texts().at(id)), this);
        layout->addWidget(m_Texts[id]);
    };
    for (int id : {1040, 1041, 1042})
        label(id);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("1039");
    layout->addWidget(m_pProgress);
    label(1044);
    layout->addStretch();
    for (auto& [id, label] : m_Texts)
        label->setObjectName(QString::number(id));
}

void CDataFormView::ShowHead(const CHeadJobPanels& panels) {
    Show(panels.Texts());
    // The range goes first because a progress bar ignores a value outside its range: with 0 to 100
    // still set, a position of 150 would be lost.
    m_pProgress->setRange(panels.ProgressMin(), panels.ProgressMax());
    m_pProgress->setValue(panels.ProgressPos());
}

CDataPanel2::CDataPanel2(QWidget* parent) : CJobTextPanel(parent) {
    setObjectName("ConsumptionPanel");
    auto* grid = new QGridLayout(this);
    // Columns: support, model 1, model 2, model 3; rows: header, actual,
    // required, estimated.
    const int ids[4][4] = {
        {40002, 278, 279, 500}, {285, 283, 284, 501}, {288, 286, 287, 502}, {282, 280, 281, 503}};
    const char* labels[4] = {"", "Actual:", "Required:", "Estimated:"};
    for (int r = 0; r < 4; ++r) {
        if (*labels[r])
            grid->addWidget(new QLabel(labels[r], this), r, 0);
        // Column 0 holds the row names, so values sit one column further right: id 284, at r 1 and
        // c 2, lands in grid column 3 as the actual figure of model 2.
        for (int c = 0; c < 4; ++c) {
            auto* label = new QLabel(ids[r][c] == 40002 ? "Support" : "", this);
            label->setAlignment(Qt::AlignCenter);
            label->setObjectName(QString::number(ids[r][c]));
            m_Texts[ids[r][c]] = label;
            grid->addWidget(label, r, c + 1);
        }
    }
}

// Measures the texts as they are now, so it has to follow Show. The labels come first because the
// layout works out the panel's minimum from theirs.
void CDataPanel2::KeepTextsWhole() {
    for (auto& [id, label] : m_Texts)
        label->setMinimumWidth(label->sizeHint().width());
    setMinimumWidth(minimumSizeHint().width());
}

// Hides the figures and the column heads; the row names are not in m_Texts and stay.
void CDataPanel2::SetValuesShown(bool shown) {
    for (auto& [id, label] : m_Texts)
        label->setVisible(shown);
}

// --- material containers ---

CResinStatusWnd::CResinStatusWnd(CResinStatusCtrl& ctrl, bool waste, QWidget* parent)
    : QWidget(parent), m_Ctrl(ctrl), m_bWaste(waste) {
    setMouseTracking(true);
    Layout();
}

void CResinStatusWnd::Layout() {
    using namespace job_views_widgets;
    // The control gets all measures here, so that painting and the hit test for the tips work from
    // the same cells.
    m_Ctrl.SetBodySize(kBodyWidth, kBodyHeight);
    m_Ctrl.SetMargins(kBottomMargin, kTopMargin, kShadeOffset);
    const QFontMetrics metrics = fontMetrics();
    // The metrics are captured by value, as the control may call the function after this method
    // has returned.
    m_Ctrl.SetTextWidth(
        [metrics](const std::string& s) { return metrics.horizontalAdvance(Q(s)); });
    m_Ctrl.SetClientWidth(width());
}

// The side pane fixes its strip's height by this hint, which is usable at once because the
// constructor has already run Layout.
QSize CResinStatusWnd::sizeHint() const {
    return {200, m_Ctrl.CellHeight()};
}

void CResinStatusWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CResinStatusWnd::paintEvent(QPaintEvent*) {
    using namespace job_views_widgets;
    // Measured again at each paint, so a font changed since the last resize counts too. The
    // capacities are put right before the fractions below are taken from them.
    Layout();
    m_Ctrl.FixCapacities();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (int i = 0; i < m_Ctrl.Count(); ++i) {
        const CellRect cell = m_Ctrl.GetCellRect(i);
        if (cell.IsEmpty())
            continue;
        const TMaterialInfo& m = m_Ctrl.Materials()[size_t(i)];
        const int cellWidth = cell.right - cell.left;
        // The body is centred in its cell, 28 pixels from each side in a cell 100 wide, and starts
        // 20 down to leave room for the name.
        const QRect body(cell.left + (cellWidth - kBodyWidth) / 2, cell.top + 20, kBodyWidth,
                         kBodyHeight);
        // The liquid's rows from the library's rule, in the hue's colour.
        const float fraction = m.fCapacity > 0 ? m.fAmount / m.fCapacity : 0.0f;
        // The fraction is 0 for a container without capacity, which avoids a division by zero; 250
        // of 1000 gives 0.25. The rows count from the body's top with both ends included, so 60 to
        // 89 paints 30 of them, and fillFrom beyond fillTo paints none.
        const LiquidRows rows = m_Ctrl.Liquid(body.height(), kLevelHeight, fraction);
        const Rgb colour = CResinStatusCtrl::HueColour(m.fHue);
        const QColor liquid(colour.r, colour.g, colour.b);
        if (rows.fillFrom <= rows.fillTo)
            p.fillRect(QRect(body.left(), body.top() + rows.fillFrom, body.width(),
                             rows.fillTo - rows.fillFrom + 1),
                       liquid);
        p.fillRect(QRect(body.left(), body.top() + rows.levelTop, body.width(), kLevelHeight),
                   liquid.darker(120));
        p.setPen(QColor(128, 128, 128));
        // A one-pixel pen draws one pixel past the rectangle's width and height, hence the -1.
        p.drawRect(body.adjusted(0, 0, -1, -1));
        // The name above in the hue's colour, the amount below.
        p.setPen(liquid.darker(150));
        p.drawText(QRect(cell.left, cell.top, cellWidth, 18), Qt::AlignCenter, Q(m.name));
        p.setPen(Qt::black);
        p.drawText(QRect(cell.left, body.bottom() + 4, cellWidth, 18), Qt::AlignCenter,
                   Q(m_Ctrl.AmountText(i)));
    }
}

bool CResinStatusWnd::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The container under the cursor with its grams; the waste's are
        // the grams used.
        const int i = m_Ctrl.HitTest(help->pos().x(), help->pos().y());
        float capacity = 0, amount = 0;
        if (i >= 0 && m_Ctrl.GetLevel(i, capacity, amount))
            QToolTip::showText(
                help->globalPos(),
                job_views_widgets::Q(m_Ctrl.GetName(i)) + "\n" +
                    QString::asprintf(m_bWaste ? "%.0f gram used" : "%.0f gram", double(amount)),
                this);
        else
            QToolTip::hideText();
        // Reported as handled even with no container hit, so the base class does not act on the
        // event as well.
        return true;
    }
    return QWidget::event(event);
}

// --- side pane ---

CJQRightTaskPane::CJQRightTaskPane(CJobManager& manager, QWidget* parent)
    : QDockWidget("Tasks Pane", parent), m_Manager(manager) {
    setObjectName("JQRightTaskPane");
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    // The containers take the whole strip, as high as a container's cell.
    m_pStripModels = new CBottomPanel(body);
    m_pModels = new CResinStatusWnd(manager.Pane().Models(), false, body);
    m_pModels->setObjectName("ModelsStatus");
    m_pStripModels->AddWindow(m_pModels, 100);
    // The panel gives its windows its own full height, so the strip must be as high as a cell or
    // the containers are cut off.
    m_pStripModels->setFixedHeight(m_pModels->sizeHint().height());
    AddGroup(layout, "Available Resources", m_pStripModels);
    layout->addStretch();
    m_pConsumption = new CDataPanel2(body);
    // The blank title is also this group's key: Group() finds it only by the same six spaces.
    AddGroup(layout, "      ", m_pConsumption);
    // The tray preview's strip: the waste at the left in a third of it.
    m_pStripPreview = new CBottomPanel(body);
    m_pStripPreview->setObjectName("PreviewStrip");
    m_pStripPreview->setFixedHeight(150);
    m_pWaste = new CResinStatusWnd(manager.Pane().Waste(), true, body);
    m_pWaste->setObjectName("WasteStatus");
    // With the preview's 66 this makes 100 percent; a strip 400 wide splits into 136 and 264
    // pixels.
    m_pStripPreview->AddWindow(m_pWaste, 34);
    m_pPreview = new CPreviewWnd(body);
    m_pStripPreview->AddWindow(m_pPreview, 66);
    AddGroup(layout, "Tray Preview", m_pStripPreview);
    // A click without a picture is dropped here, so the callback runs only while there is a tray
    // to show.
    connect(m_pPreview, &QAbstractButton::clicked, this, [this] {
        if (m_pPreview->HasPicture() && onPreviewClicked)
            onPreviewClicked();
    });
    setWidget(body);
    manager.Pane().FillMaterials(false, manager.Station());
}

QWidget* CJQRightTaskPane::AddGroup(QVBoxLayout* layout, const QString& title, QWidget* content) {
    auto* fold = new QToolButton(content->parentWidget());
    fold->setText(title);
    fold->setCheckable(true);
    fold->setChecked(true);
    fold->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fold->setArrowType(Qt::DownArrow);
    fold->setAutoRaise(true);
    // The content is the connection's context, so the link ends with it and the function cannot
    // reach a deleted widget.
    connect(fold, &QToolButton::toggled, content, [fold, content](bool open) {
        content->setVisible(open);
        fold->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(fold);
    layout->addWidget(content);
    // Titles must differ: a second group of the same title would take the first one's place in the
    // map.
    m_Groups[title] = fold;
    return fold;
}

QToolButton* CJQRightTaskPane::Group(const QString& title) const {
    const auto it = m_Groups.find(title);
    return it == m_Groups.end() ? nullptr : it->second;
}

void CJQRightTaskPane::Refresh() {
    // The new texts go in before KeepTextsWhole measures them. The preview picture is not renewed
    // here; it arrives separately when the server answers.
    m_pConsumption->Show(m_Manager.HeadPanels().Texts());
    m_pConsumption->SetValuesShown(m_Manager.ConsumptionShown());
    // The pane never gets narrower than the table's names and figures: the
    // docking does not widen it by itself when the texts grow.
    m_pConsumption->KeepTextsWhole();
    m_pModels->updateGeometry();
    m_pModels->update();
    m_pWaste->update();
}
