/*
 * Defines the ribbon's colour themes and a dialog that edits the list of commands on a toolbar. A
 * theme is known by its command number, which ties the table of names to the table of colours. The
 * dialog keeps its own copy of the categories, shows one at a time and copies commands from its
 * left list to its right one, where each item carries its command id as user data. The caller
 * reads the edited list back through GetToolbar.
 */
#include "VxRibbonUi/RibbonCustomize.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace ribbon_customize {

// The theme colours: the window's, the selection's and the text's.
struct LookColors {
    int command;
    QRgb window, highlight, text;
};

// Each command here must also stand in RibbonLooks: the two tables are matched by number alone,
// and a theme without a row here would get the standard palette.
constexpr LookColors kLookColors[] = {
    {40420, qRgb(0xC5, 0xD9, 0xF1), qRgb(0x2B, 0x57, 0x9A), qRgb(0x15, 0x42, 0x8B)},
    {40421, qRgb(0x53, 0x53, 0x53), qRgb(0xE8, 0xA0, 0x30), qRgb(0xF0, 0xF0, 0xF0)},
    {40422, qRgb(0xD0, 0xD4, 0xDD), qRgb(0x6A, 0x78, 0x8C), qRgb(0x20, 0x20, 0x20)},
    {40423, qRgb(0xC9, 0xE7, 0xEA), qRgb(0x1F, 0x8A, 0x9C), qRgb(0x0E, 0x3B, 0x43)},
};

} // namespace ribbon_customize

// The list is built on the first call and lives until the program ends, so the pointers
// FindRibbonLook hands out stay valid.
const std::vector<RibbonLook>& RibbonLooks() {
    static const std::vector<RibbonLook> looks = {
        {40420, "&Blue Theme", 5},
        {40421, "B&lack Theme", 6},
        {40422, "&Silver Theme", 8},
        {40423, "&Aqua Theme", 7},
    };
    return looks;
}

const RibbonLook* FindRibbonLook(int command) {
    for (const RibbonLook& l : RibbonLooks())
        if (l.command == command)
            return &l;
    return nullptr;
}

QPalette RibbonLookPalette(int command) {
    const QPalette standard = QApplication::style()->standardPalette();
    for (const ribbon_customize::LookColors& c : ribbon_customize::kLookColors) {
        if (c.command != command)
            continue;
        // QPalette works out the remaining shades, such as the light and dark edges, from this one
        // button colour; the roles set below replace what it derived for them.
        QPalette p(QColor::fromRgb(c.window));
        const QColor text = QColor::fromRgb(c.text);
        // qGray weighs the channels as (11r + 16g + 5b) / 32: 0x53 in each gives 83, which is
        // dark, while the first row's 197, 217, 241 gives 213, which is light.
        const bool dark = qGray(c.window) < 128;
        p.setColor(QPalette::Base, dark ? QColor(0x3A, 0x3A, 0x3A) : QColor(Qt::white));
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            p.setColor(role, text);
        p.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
        p.setColor(QPalette::HighlightedText, Qt::white);
        return p;
    }
    return standard;
}

CMyRibbonCustomizePropertyPage::CMyRibbonCustomizePropertyPage(
    std::vector<RibbonCommandCategory> categories, std::vector<RibbonCommandEntry> toolbar,
    QWidget* parent)
    : QDialog(parent), m_Categories(std::move(categories)), m_pCategories(new QComboBox),
      m_pCommands(new QListWidget), m_pToolbar(new QListWidget) {
    setWindowTitle("Options");
    setObjectName("RibbonCustomize");
    // The navigation list: the one page.
    auto* pages = new QListWidget;
    pages->addItem("Customize");
    pages->setCurrentRow(0);
    pages->setFixedWidth(124);

    auto* page = new QWidget;
    auto* grid = new QVBoxLayout(page);
    grid->addWidget(new QLabel("Choose commands from:"));
    // Every category gets a row, even one with no commands, because ShowCategory uses the combo's
    // row as the index into m_Categories.
    for (const RibbonCommandCategory& c : m_Categories)
        m_pCategories->addItem(QString::fromStdString(c.name));
    grid->addWidget(m_pCategories);
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_pCommands);
    auto* moves = new QVBoxLayout;
    auto* add = new QPushButton("Add >>");
    auto* remove = new QPushButton("<< Remove");
    add->setObjectName("AddCommand");
    remove->setObjectName("RemoveCommand");
    moves->addStretch(1);
    moves->addWidget(add);
    moves->addWidget(remove);
    moves->addStretch(1);
    lists->addLayout(moves);
    lists->addWidget(m_pToolbar);
    grid->addLayout(lists);
    for (const RibbonCommandEntry& e : toolbar) {
        // An entry whose name is blank is left out of the lists.
        if (QString::fromStdString(e.name).trimmed().isEmpty())
            continue;
        auto* item = new QListWidgetItem(e.picture, QString::fromStdString(e.name), m_pToolbar);
        item->setData(Qt::UserRole, e.id);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* top = new QHBoxLayout;
    top->addWidget(pages);
    top->addWidget(page, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] { AddSelected(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    // Connected after the combo is filled, because the first addItem already moves the current row
    // from -1 to 0; the call below then fills the command list once.
    connect(m_pCategories, &QComboBox::currentIndexChanged, this,
            [this](int index) { ShowCategory(index); });
    ShowCategory(m_pCategories->currentIndex());
}

void CMyRibbonCustomizePropertyPage::ShowCategory(int index) {
    m_pCommands->clear();
    // The combo reports -1 when it has no rows, and the list then stays empty.
    if (index < 0 || index >= int(m_Categories.size()))
        return;
    for (const RibbonCommandEntry& e : m_Categories[std::size_t(index)].commands) {
        // An entry whose name is blank is left out of the lists.
        if (QString::fromStdString(e.name).trimmed().isEmpty())
            continue;
        auto* item = new QListWidgetItem(e.picture, QString::fromStdString(e.name), m_pCommands);
        item->setData(Qt::UserRole, e.id);
    }
    if (m_pCommands->count() > 0)
        m_pCommands->setCurrentRow(0);
}

void CMyRibbonCustomizePropertyPage::AddSelected() {
    const QListWidgetItem* item = m_pCommands->currentItem();
    if (!item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    // The id decides whether a command is already there, so one offered by two categories is added
    // only once.
    for (int i = 0; i < m_pToolbar->count(); ++i)
        if (m_pToolbar->item(i)->data(Qt::UserRole).toInt() == id)
            return;
    auto* copy = new QListWidgetItem(item->icon(), item->text(), m_pToolbar);
    copy->setData(Qt::UserRole, id);
}

void CMyRibbonCustomizePropertyPage::RemoveSelected() {
    // takeItem hands the item over to the caller, so it has to be deleted here; with no current
    // row it returns null and the delete does nothing.
    delete m_pToolbar->takeItem(m_pToolbar->currentRow());
}

std::vector<int> CMyRibbonCustomizePropertyPage::GetToolbar() const {
    std::vector<int> ids;
    for (int i = 0; i < m_pToolbar->count(); ++i)
        ids.push_back(m_pToolbar->item(i)->data(Qt::UserRole).toInt());
    return ids;
}
