/*
 * Draws and drives the ribbon's buttons, text boxes and material pickers. The menu button keeps a
 * list of commands, rebuilds its menu when that list or the images change, and sends its current
 * command on a click or a choice. The material combo shows a swatch beside each name; its
 * two-level variant drops down a menu, the plain list or a palette window in which a pixel's
 * colour stands for a material. The palette hands back a name, which the combo turns into a row
 * number. Command texts, colours and descriptions are fetched through callbacks.
 */
#include "VxRibbonUi/RibbonElements.h"

#include <QGridLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>
#include <QWidgetAction>

namespace ribbon_elements {

// A command string's two halves: the part before the first line break and
// the part after it (empty without one).
std::pair<QString, QString> SplitAtBreak(const std::string& s) {
    const QString text = QString::fromStdString(s);
    const int nl = text.indexOf('\n');
    if (nl < 0)
        return {text, QString()};
    return {text.left(nl), text.mid(nl + 1)};
}

// A large button's caption in at most two lines, broken at its last blank.
QStringList TwoLines(const QString& caption) {
    const int blank = caption.lastIndexOf(' ');
    if (blank < 0)
        return {caption};
    // The blank itself is dropped: "Edit Solid Part" becomes "Edit Solid" and "Part".
    return {caption.left(blank), caption.mid(blank + 1)};
}

} // namespace ribbon_elements

std::string RibbonListName(const std::string& caption, const std::string& secondaryText) {
    return secondaryText.empty() ? caption : secondaryText;
}

QImage MaterialSwatchTemplate() {
    QImage img(16, 15, QImage::Format_RGB32);
    img.fill(qRgb(64, 64, 64));
    for (int y = 1; y < 14; ++y)
        for (int x = 1; x < 15; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    return img;
}

QImage MakeMaterialSwatch(const QImage& templ, QRgb color) {
    QImage img = templ.convertToFormat(QImage::Format_RGB32);
    // Only pure white counts as the place to fill, so the grey rim survives. The top byte is left
    // out of the test and forced to opaque in the result, so a colour given without alpha still
    // shows.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                img.setPixel(x, y, color | 0xFF000000u);
    return img;
}

// --- buttons ---

CConstTextButton::CConstTextButton(const QString& caption, QWidget* parent)
    : QToolButton(parent), m_sCaption(caption) {
    setText(caption);
}

void CConstTextButton::SetText(const QString& text) {
    setToolTip(text);
}

CAlwaysLargeButton::CAlwaysLargeButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void CAlwaysLargeButton::SetAlwaysLarge() {
    m_bAlwaysLarge = true;
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(30, 30));
}

CLargeTextButton::CLargeTextButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
}

// Both sizeHint and paintEvent use this height, so the space asked for and the space drawn into
// stay the same. Room for two lines is kept even for a one-word caption, which makes buttons with
// the same font and icon size equally tall.
int CLargeTextButton::TextBelowHeight() const {
    // Two lines of the caption, and 3 pixels more.
    return 2 * fontMetrics().height() + 3;
}

QSize CLargeTextButton::sizeHint() const {
    // The style may still have to set the font, and the widths below depend on it.
    ensurePolished();
    const QStringList lines = ribbon_elements::TwoLines(text());
    int width = iconSize().width();
    for (const QString& line : lines)
        width = std::max(width, fontMetrics().horizontalAdvance(line));
    // The 8 pixels are the 6 that paintEvent leaves above the caption besides the image, and 2
    // below it: with a 24 pixel image and a font 15 high the hint is 24 + 33 + 8 = 65, and the
    // caption takes rows 30 to 62.
    return QSize(width + 12, iconSize().height() + TextBelowHeight() + 8);
}

void CLargeTextButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The frame as a tool button draws it, the image at the top, the
    // caption in two lines below it.
    p.drawPrimitive(QStyle::PE_PanelButtonTool, option);
    if (!icon().isNull())
        p.drawPixmap((width() - iconSize().width()) / 2, 4,
                     icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRect below(0, 6 + iconSize().height(), width(), TextBelowHeight());
    p.drawText(below, Qt::AlignHCenter | Qt::AlignTop,
               ribbon_elements::TwoLines(text()).join('\n'));
}

CMyToolBarButton::CMyToolBarButton(std::function<QString()> text, QWidget* parent)
    : QWidget(parent), m_Text(std::move(text)) {
    setObjectName("LoadedMaterials");
    QFont f("Arial");
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// Asks for the text once and keeps it, even though the method is const: measuring and painting
// then work on the same string until Refresh fetches a new one.
const QString& CMyToolBarButton::Shown() const {
    if (!m_bAsked) {
        m_sShown = Text();
        m_bAsked = true;
    }
    return m_sShown;
}

void CMyToolBarButton::Refresh() {
    QString text = Text();
    // An unchanged text costs no new layout or repaint; before the first fetch m_sShown holds
    // nothing to compare with, so m_bAsked is tested too.
    if (m_bAsked && text == m_sShown)
        return;
    m_sShown = std::move(text);
    m_bAsked = true;
    updateGeometry();
    update();
}

int CMyToolBarButton::MeasureItem() const {
    return fontMetrics().horizontalAdvance(Shown()) + kExtraWidth;
}

QSize CMyToolBarButton::sizeHint() const {
    return QSize(MeasureItem(), fontMetrics().height() + 4);
}

void CMyToolBarButton::paintEvent(QPaintEvent*) {
    // A text that changed since the last layout widens or narrows the
    // button first.
    if (MeasureItem() != width())
        updateGeometry();
    QPainter p(this);
    p.setFont(font());
    p.setPen(QColor::fromRgb(kTextColor));
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, Shown());
}

CMenuButton::CMenuButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
}

CMenuRibonButton::CMenuRibonButton(int id, const QString& text,
                                   std::function<std::string(int)> commandString,
                                   bool useCommandStrings, int columns, QWidget* parent)
    : QToolButton(parent), m_nOwnId(id), m_nCommand(id), m_sOwnText(text),
      m_CommandString(std::move(commandString)), m_bUseCommandStrings(useCommandStrings),
      m_nColumns(columns), m_pMenu(new QMenu(this)) {
    setText(text);
    setPopupMode(QToolButton::MenuButtonPopup);
    setMenu(m_pMenu);
    // m_nCommand is read when the click comes, so the button sends whatever command is current
    // then, at first its own id.
    connect(this, &QToolButton::clicked, this, [this] { emit CommandChosen(m_nCommand); });
}

void CMenuRibonButton::AddCommand(int id) {
    m_arrCommands.push_back(id);
    RebuildMenu();
}

int CMenuRibonButton::GetCommand(int index) const {
    return index >= 0 && index < GetCount() ? m_arrCommands[std::size_t(index)] : 0;
}

// A command string may hold a description and a name: "Draws a box\nBox" gives "Box" and puts
// "Draws a box" in other, while plain "Box" gives "Box" and leaves other untouched. Without
// command strings, or with an index out of range, the button's own text is returned.
QString CMenuRibonButton::GetItemText(int index, QString* other) const {
    if (!m_bUseCommandStrings || index < 0 || index >= GetCount() || !m_CommandString)
        return m_sOwnText;
    const auto [before, after] = ribbon_elements::SplitAtBreak(m_CommandString(GetCommand(index)));
    if (after.isEmpty())
        return before;
    if (other)
        *other = before;
    return after;
}

void CMenuRibonButton::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) {
        m_nCommand = m_nOwnId;
        return;
    }
    if (index == m_nSelected)
        return;
    // Set before ShowImage, which picks the image by m_nSelected.
    m_nSelected = index;
    m_nCommand = GetCommand(index);
    QString description;
    setText(GetItemText(index, &description));
    if (!description.isEmpty())
        setToolTip(description);
    ShowImage();
}

void CMenuRibonButton::RebuildMenu() {
    // The actions belong to the button, so clear() only takes them out of the menu; a grid's
    // holder belongs to the menu and is deleted together with its grid.
    m_pMenu->clear();
    // deleteLater and not delete, because a rebuild may be started from a slot of one of these
    // actions.
    for (QAction* a : m_arrActions)
        a->deleteLater();
    m_arrActions.clear();
    for (int i = 0; i < GetCount(); ++i) {
        const int command = GetCommand(i);
        auto* a = new QAction(GetItemText(i), this);
        // The item's tool tip: the command's string up to its line break.
        if (m_CommandString)
            a->setToolTip(ribbon_elements::SplitAtBreak(m_CommandString(command)).first);
        a->setData(command);
        if (m_ItemImage)
            a->setIcon(m_ItemImage(i));
        connect(a, &QAction::triggered, this, [this, i] {
            // A grid's button does not end the menu by itself.
            m_pMenu->hide();
            // Select first, so that CommandChosen reads the command after the choice. Both signals
            // go out even when the chosen item was already the current one.
            SelectItem(i);
            emit ItemChosen(i);
            emit CommandChosen(m_nCommand);
        });
        m_arrActions.push_back(a);
    }
    if (m_nColumns <= 1) {
        for (QAction* a : m_arrActions)
            m_pMenu->addAction(a);
        return;
    }
    // Several columns: the items fill the rows from the left, each a
    // button with its image and text.
    auto* grid = new QWidget(m_pMenu);
    grid->setObjectName("GalleryGrid");
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(2, 2, 2, 2);
    cells->setSpacing(1);
    for (int i = 0; i < GetCount(); ++i) {
        auto* cell = new QToolButton(grid);
        // The cell takes text, image and tool tip from the action and triggers it when clicked, so
        // the grid and the plain menu share one handler.
        cell->setDefaultAction(m_arrActions[std::size_t(i)]);
        cell->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        cell->setIconSize(QSize(24, 24));
        cell->setAutoRaise(true);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With 3 columns item 4 lands in row 1, column 1, both counted from 0.
        cells->addWidget(cell, i / m_nColumns, i % m_nColumns);
    }
    auto* holder = new QWidgetAction(m_pMenu);
    holder->setDefaultWidget(grid);
    m_pMenu->addAction(holder);
}

// Asks for room for the longest item text and not only the shown one, so choosing a longer item
// does not widen the button. The base hint already holds the shown text, so just the difference is
// added.
QSize CMenuRibonButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    const Qt::ToolButtonStyle look = toolButtonStyle();
    if (look == Qt::ToolButtonIconOnly)
        return size;
    // The text's extent as the tool button measures it (a blank each side).
    const QFontMetrics fm = fontMetrics();
    const auto extent = [&fm](const QString& t) {
        return fm.size(Qt::TextShowMnemonic, t) +
               QSize(2 * fm.horizontalAdvance(QLatin1Char(' ')), 0);
    };
    const QSize shown = extent(text());
    QSize most = shown;
    for (int i = GetCount() - 1; i >= 0; --i)
        most = most.expandedTo(extent(GetItemText(i)));
    if (look == Qt::ToolButtonTextUnderIcon) {
        // The picture and the text share the width.
        const int icon = iconSize().width();
        // Text narrower than the image adds nothing: with an image 32 wide, a shown text of 20 and
        // a longest of 50 the width grows by 50 - 32 + 10 = 28.
        size.rwidth() += std::max(icon, most.width()) - std::max(icon, shown.width()) + 10;
        size.rheight() += most.height() - shown.height() + 10;
    } else {
        size.rwidth() += most.width() - shown.width();
        if (look == Qt::ToolButtonTextOnly || most.height() > iconSize().height())
            size.rheight() += most.height() - shown.height();
    }
    return size;
}

void CMenuRibonButton::SetImages(std::function<QIcon(int)> itemImage, const QIcon& own) {
    m_ItemImage = std::move(itemImage);
    m_OwnImage = own;
    // The item images are set while the menu is built, so a new source needs a rebuild.
    RebuildMenu();
    ShowImage();
}

void CMenuRibonButton::ShowImage() {
    // The chosen item's image, else the button's own.
    const QIcon item = m_ItemImage && m_nSelected >= 0 && m_nSelected < GetCount()
                           ? m_ItemImage(m_nSelected)
                           : QIcon();
    setIcon(item.isNull() ? m_OwnImage : item);
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
}

// --- edits ---

CMYRibbonEdit::CMYRibbonEdit(int minWidth, bool readOnly, QWidget* parent)
    : QLineEdit(parent), m_nMinWidth(minWidth) {
    setMinimumWidth(minWidth);
    setReadOnly(readOnly);
    // A read-only box never holds the keyboard: the keys stay with the
    // window's commands.
    if (readOnly)
        setFocusPolicy(Qt::NoFocus);
}

void CMYRibbonEdit::SetEditText(const QString& text) {
    // setText moves the cursor to the end and clears the selection and the undo history, so a
    // refresh with the same text must not reach it while someone is typing.
    if (text != this->text())
        setText(text);
}

// --- material combos ---

CMatrlComboBox::CMatrlComboBox(MaterialColorLookup colors, QWidget* parent)
    : QComboBox(parent), m_Colors(std::move(colors)) {
    setIconSize(QSize(16, 15));
}

QRgb CMatrlComboBox::SwatchColor(const std::string& material) const {
    if (m_Colors)
        if (const std::optional<QColor> c = m_Colors(material))
            return c->rgb();
    return kNoMaterialColor;
}

void CMatrlComboBox::SetItems(const std::vector<std::string>& items,
                              const std::vector<std::string>& tips) {
    const QImage templ = MaterialSwatchTemplate();
    // clear() drops the current choice too, and the first item added becomes current; a caller
    // that wants another row has to select it afterwards.
    clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        addItem(QIcon(QPixmap::fromImage(MakeMaterialSwatch(templ, SwatchColor(items[i])))),
                QString::fromStdString(items[i]));
        if (i < tips.size() && !tips[i].empty())
            setItemData(int(i), QString::fromStdString(tips[i]).left(kListTipLength),
                        Qt::ToolTipRole);
    }
}

std::string CMatrlComboBox::MenuDescription(const std::string& material) const {
    // The colour lookup doubles as the test for a real material: a name it does not know gets no
    // description even if m_Describe would give one.
    if (!m_Describe || !m_Colors || !m_Colors(material))
        return {};
    return m_Describe(material);
}

CTwoLevelMatrlComboBox::CTwoLevelMatrlComboBox(MaterialColorLookup colors, QWidget* parent)
    : CMatrlComboBox(std::move(colors), parent) {}

QMenu* CTwoLevelMatrlComboBox::BuildMenu(const CVxRibbonMenuItem& entries) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("TwoLevelMaterialMenu");
    const QImage templ = MaterialSwatchTemplate();
    // A std::function, because the lambda calls itself for nested groups. It may capture by
    // reference since it runs only inside BuildMenu.
    std::function<void(QMenu*, const CVxRibbonMenuItem&)> add = [&](QMenu* into,
                                                                    const CVxRibbonMenuItem& e) {
        const QString name = QString::fromStdString(e.text);
        if (e.separator) {
            into->addSeparator();
            return;
        }
        if (e.popup) {
            if (e.items.empty())
                return;
            QMenu* sub = into->addMenu(name);
            for (const CVxRibbonMenuItem& c : e.items)
                add(sub, c);
            return;
        }
        QAction* a = into->addAction(
            QIcon(QPixmap::fromImage(MakeMaterialSwatch(templ, SwatchColor(e.text)))), name);
        a->setData(e.id);
        const int command = e.id;
        // Captures copies, because popup() does not wait and showPopup's entries are gone when the
        // user picks an item.
        connect(a, &QAction::triggered, this, [this, command, name] {
            if (command != 0) {
                emit MaterialCommand(command);
                return;
            }
            // Past the commands' range: chosen in the list itself.
            const int index = findText(name);
            setCurrentIndex(index);
            emit MaterialChosen(index);
        });
    };
    for (const CVxRibbonMenuItem& e : entries.items)
        add(menu, e);
    // Every level of the menu describes the material under the mouse, and
    // a key or a click ends the tip.
    QList<QMenu*> levels = menu->findChildren<QMenu*>();
    levels.prepend(menu);
    for (QMenu* level : levels) {
        connect(level, &QMenu::hovered, this,
                [this, level](QAction* a) { ShowMaterialTip(level, a); });
        level->installEventFilter(this);
    }
    connect(menu, &QMenu::aboutToHide, this, [this] { m_MaterialTip.Destroy(); });
    return menu;
}

void CTwoLevelMatrlComboBox::ShowMaterialTip(QMenu* menu, QAction* action) {
    // The old tip goes first, so a separator or an item without a description leaves none on
    // screen.
    m_MaterialTip.Destroy();
    if (!action || action->isSeparator())
        return;
    // The item's text names the material (a group's name has no colour).
    const std::string description = MenuDescription(action->text().toStdString());
    if (description.empty())
        return;
    // Beside the menu, level with the item.
    QRect at(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    // The rectangle keeps the menu's left edge and size and moves only down: a menu at (200, 100)
    // on the screen with an item 44 pixels below its top gives a corner at (200, 144).
    at.translate(0, menu->actionGeometry(action).top());
    m_MaterialTip.Create(this);
    m_MaterialTip.SetPosition(at);
    m_MaterialTip.ShowForCommand(action->data().toInt(), action->menu() != nullptr,
                                 QString::fromStdString(description));
}

// The tip ends here, but the answer is left to the base class, so this filter swallows nothing by
// itself.
bool CTwoLevelMatrlComboBox::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
        m_MaterialTip.Destroy();
        break;
    default:
        break;
    }
    return CMatrlComboBox::eventFilter(watched, event);
}

void CTwoLevelMatrlComboBox::showPopup() {
    if (!isEnabled())
        return;
    // The callback is asked first and on each drop-down, so its entries win over the other two
    // forms. An empty optional means it offers no menu; the palette then opens only if it has a
    // picture.
    const std::optional<CVxRibbonMenuItem> entries =
        m_DropDown ? m_DropDown() : std::optional<CVxRibbonMenuItem>();
    if (entries) {
        QMenu* menu = BuildMenu(*entries);
        menu->popup(mapToGlobal(QPoint(0, height())));
        return;
    }
    if (m_Palette.isNull()) {
        CMatrlComboBox::showPopup();
        return;
    }
    // While the palette is open a further drop-down does nothing.
    if (m_pPalette)
        return;
    m_pPalette = new CMFCColorTriangle(m_Palette, this);
    m_pPalette->SetDescriptions(m_Describe);
    // Stops at the first blank item: a list of "Oak", "Steel", "", "Other" puts only the first two
    // into the palette.
    for (int i = 0; i < count() && !itemText(i).isEmpty(); ++i)
        m_pPalette->AddMaterial(SwatchColor(itemText(i).toStdString()), itemText(i).toStdString());
    connect(m_pPalette, &CMFCColorTriangle::MaterialPicked, this, [this](const QString& name) {
        const int index = findText(name);
        setCurrentIndex(index);
        emit MaterialChosen(index);
    });
    // The palette deletes itself on closing; without this reset the pointer would dangle and block
    // the next drop-down.
    connect(m_pPalette, &QObject::destroyed, this, [this] { m_pPalette = nullptr; });
    m_pPalette->move(mapToGlobal(QPoint(0, height())));
    m_pPalette->show();
}

// --- the palette window ---

CMFCColorTriangle::CMFCColorTriangle(const QImage& picture, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_Picture(picture.convertToFormat(QImage::Format_ARGB32)) {
    setObjectName("MaterialPalette");
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, move events come only while a button is held, and the tip could not follow
    // the mouse.
    setMouseTracking(true);
    setFixedSize(m_Picture.width() + kMarginX, m_Picture.height() + kMarginY);
}

void CMFCColorTriangle::AddMaterial(QRgb color, const std::string& name) {
    // The top byte is cut off here, in ColorToMaterial and in ColorAt alike, so a colour is looked
    // up by red, green and blue alone.
    m_mapColors.Add(color & 0xFFFFFF, name);
}

std::optional<std::string> CMFCColorTriangle::ColorToMaterial(QRgb color) const {
    std::string name;
    if (!m_mapColors.ColorToMaterial(color & 0xFFFFFF, name))
        return std::nullopt;
    return name;
}

// Takes a position in the window and shifts it by the picture's offset. 0 means no colour, so a
// pure black pixel counts as outside the picture as well; callers test for 0 before the lookup. A
// pixel of 0xFF2040A0 gives 0x2040A0.
QRgb CMFCColorTriangle::ColorAt(const QPoint& pos) const {
    const QPoint p = pos - QPoint(kImageX, kImageY);
    if (!rect().contains(pos) || !m_Picture.rect().contains(p))
        return 0;
    return m_Picture.pixel(p) & 0xFFFFFF;
}

QString CMFCColorTriangle::TipAt(const QPoint& pos) const {
    const QRgb c = ColorAt(pos);
    const std::optional<std::string> name = c ? ColorToMaterial(c) : std::nullopt;
    return name ? QString::fromStdString(*name).left(63) : QString("Select Material");
}

QString CMFCColorTriangle::DescriptionAt(const QPoint& pos) const {
    const QRgb c = ColorAt(pos);
    const std::optional<std::string> name = c ? ColorToMaterial(c) : std::nullopt;
    // Where no material lies under the mouse the tip describes none: the
    // one passed over before is not under it any more.
    if (!name || !m_Describe)
        return QString();
    return QString::fromStdString(m_Describe(*name));
}

QString CMFCColorTriangle::TipTextAt(const QPoint& pos) const {
    const QString description = DescriptionAt(pos);
    // The tip is rich text, so name and description are escaped; a "<" in a name would otherwise
    // be read as the start of a tag.
    QString text = "<b>" + TipAt(pos).toHtmlEscaped() + "</b>";
    if (!description.isEmpty())
        text += "<br>" + description.toHtmlEscaped();
    return text;
}

bool CMFCColorTriangle::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Kept for mouseMoveEvent, which compares against it to see whether the mouse has reached
        // another material.
        m_sLastMaterial = TipAt(help->pos());
        QToolTip::showText(help->globalPos(), TipTextAt(help->pos()), this, QRect(), kTipShowMs);
        return true;
    }
    return QWidget::event(e);
}

void CMFCColorTriangle::mouseMoveEvent(QMouseEvent* e) {
    // A tip already shown follows the mouse onto another material at once.
    const QPoint pos = e->position().toPoint();
    const QRgb c = ColorAt(pos);
    // Each part guards a case: a move opens no tip of its own, a spot without a material changes
    // nothing, and moves within one material do not show the same tip again.
    if (QToolTip::isVisible() && c && ColorToMaterial(c) && TipAt(pos) != m_sLastMaterial) {
        m_sLastMaterial = TipAt(pos);
        QToolTip::showText(e->globalPosition().toPoint(), TipTextAt(pos), this, QRect(),
                           kTipShowMs);
    }
    QWidget::mouseMoveEvent(e);
}

void CMFCColorTriangle::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // A popup window also receives presses outside itself, and those close it without a pick.
    if (!rect().contains(pos)) {
        close();
        return;
    }
    const QRgb c = ColorAt(pos);
    if (const std::optional<std::string> name = c ? ColorToMaterial(c) : std::nullopt) {
        emit MaterialPicked(QString::fromStdString(*name));
        close();
    }
    // A colour of no material picks nothing and the palette stays open.
}

void CMFCColorTriangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frame: a gradient from the window colour, lightening downwards,
    // corners cut, a one-pixel border.
    QLinearGradient g(0, 0, 0, height());
    const QColor top = palette().color(QPalette::Button);
    g.setColorAt(0, top);
    g.setColorAt(1, top.lighter(130));
    // The last pixel is width() - 1, so in a window 100 wide the top edge runs from 2 to 97 and
    // the right edge stands at 99, which cuts two pixels off each corner.
    QPolygon frame({QPoint(2, 0), QPoint(width() - 3, 0), QPoint(width() - 1, 2),
                    QPoint(width() - 1, height() - 3), QPoint(width() - 3, height() - 1),
                    QPoint(2, height() - 1), QPoint(0, height() - 3), QPoint(0, 2)});
    p.setBrush(g);
    p.setPen(palette().color(QPalette::Mid));
    p.drawPolygon(frame);
    // Drawn last, because the polygon's fill would cover the picture.
    p.drawImage(kImageX, kImageY, m_Picture);
}
