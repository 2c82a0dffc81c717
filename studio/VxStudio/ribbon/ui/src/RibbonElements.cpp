#include "VxRibbonUi/RibbonElements.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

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
    connect(this, &QToolButton::clicked, this, [this] { emit CommandChosen(m_nCommand); });
}

void CMenuRibonButton::AddCommand(int id) {
    m_arrCommands.push_back(id);
    RebuildMenu();
}

int CMenuRibonButton::GetCommand(int index) const {
    return index >= 0 && index < GetCount() ? m_arrCommands[std::size_t(index)] : 0;
}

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
    m_nSelected = index;
    m_nCommand = GetCommand(index);
    QString description;
    setText(GetItemText(index, &description));
    if (!description.isEmpty())
        setToolTip(description);
}

void CMenuRibonButton::RebuildMenu() {
    m_pMenu->clear();
    for (int i = 0; i < GetCount(); ++i) {
        const int command = GetCommand(i);
        QAction* a = m_pMenu->addAction(GetItemText(i));
        // The item's tool tip: the command's string up to its line break.
        if (m_CommandString)
            a->setToolTip(ribbon_elements::SplitAtBreak(m_CommandString(command)).first);
        a->setData(command);
        connect(a, &QAction::triggered, this, [this, i] {
            SelectItem(i);
            emit ItemChosen(i);
            emit CommandChosen(m_nCommand);
        });
    }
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

void CMatrlComboBox::SetItems(const std::vector<std::string>& items) {
    const QImage templ = MaterialSwatchTemplate();
    clear();
    for (const std::string& item : items)
        addItem(QIcon(QPixmap::fromImage(MakeMaterialSwatch(templ, SwatchColor(item)))),
                QString::fromStdString(item));
}

CTwoLevelMatrlComboBox::CTwoLevelMatrlComboBox(MaterialColorLookup colors, QWidget* parent)
    : CMatrlComboBox(std::move(colors), parent) {}

QMenu* CTwoLevelMatrlComboBox::BuildMenu(const CVxRibbonMenuItem& entries) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("TwoLevelMaterialMenu");
    const QImage templ = MaterialSwatchTemplate();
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
    return menu;
}

void CTwoLevelMatrlComboBox::showPopup() {
    if (!isEnabled())
        return;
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
    for (int i = 0; i < count() && !itemText(i).isEmpty(); ++i)
        m_pPalette->AddMaterial(SwatchColor(itemText(i).toStdString()), itemText(i).toStdString());
    connect(m_pPalette, &CMFCColorTriangle::MaterialPicked, this, [this](const QString& name) {
        const int index = findText(name);
        setCurrentIndex(index);
        emit MaterialChosen(index);
    });
    connect(m_pPalette, &QObject::destroyed, this, [this] { m_pPalette = nullptr; });
    m_pPalette->move(mapToGlobal(QPoint(0, height())));
    m_pPalette->show();
}

// --- the palette window ---

CMFCColorTriangle::CMFCColorTriangle(const QImage& picture, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_Picture(picture.convertToFormat(QImage::Format_ARGB32)) {
    setObjectName("MaterialPalette");
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFixedSize(m_Picture.width() + kMarginX, m_Picture.height() + kMarginY);
}

void CMFCColorTriangle::AddMaterial(QRgb color, const std::string& name) {
    m_mapColors.Add(color & 0xFFFFFF, name);
}

std::optional<std::string> CMFCColorTriangle::ColorToMaterial(QRgb color) const {
    std::string name;
    if (!m_mapColors.ColorToMaterial(color & 0xFFFFFF, name))
        return std::nullopt;
    return name;
}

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

bool CMFCColorTriangle::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QToolTip::showText(help->globalPos(), TipAt(help->pos()), this);
        return true;
    }
    return QWidget::event(e);
}

void CMFCColorTriangle::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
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
    QPolygon frame({QPoint(2, 0), QPoint(width() - 3, 0), QPoint(width() - 1, 2),
                    QPoint(width() - 1, height() - 3), QPoint(width() - 3, height() - 1),
                    QPoint(2, height() - 1), QPoint(0, height() - 3), QPoint(0, 2)});
    p.setBrush(g);
    p.setPen(palette().color(QPalette::Mid));
    p.drawPolygon(frame);
    p.drawImage(kImageX, kImageY, m_Picture);
}
