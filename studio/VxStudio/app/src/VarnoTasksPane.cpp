/*
 * Stacks named groups in a dock widget, each a checkable header button above its content. The
 * header's checked state is the one record of whether a group is open: queries read it, changes
 * set it, and its toggled signal turns the arrow and shows or hides the content. States are read
 * from the settings file as a group is added and written back only on destruction.
 */
#include "VarnoTasksPane.h"

#include "platform/Profile.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace varno_tasks_pane {
constexpr const char* kSection = "VxTasksPane";
} // namespace varno_tasks_pane

CVarnoTasksPane::CVarnoTasksPane(const QString& title, std::string iniPath, QWidget* parent)
    : QDockWidget(title, parent), m_sIniPath(std::move(iniPath)) {
    setObjectName(varno_tasks_pane::kSection);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    setWidget(body);
}

CVarnoTasksPane::~CVarnoTasksPane() {
    // The headers belong to the pane's body, which the base class deletes only after this
    // destructor has run, so they can still be read here. A collapsed group is stored as "1", an
    // open one as "0".
    for (const auto& [name, group] : m_Groups)
        platform::profile::WriteString(m_sIniPath, varno_tasks_pane::kSection, name.toStdString(),
                                       group.header->isChecked() ? "0" : "1");
}

void CVarnoTasksPane::AddGroup(const QString& name, QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(widget()->layout());
    auto* header = new QToolButton(widget());
    header->setText(name);
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(header);
    layout->addWidget(content, 1);
    // The header is checked while the group is open.
    connect(header, &QToolButton::toggled, content, [header, content](bool open) {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    m_Groups[name] = Group{header, content};
    const bool collapsed = platform::profile::GetString(m_sIniPath, varno_tasks_pane::kSection,
                                                        name.toStdString(), "0") == "1";
    // A new button is unchecked, so setting it unchecked emits no toggled and the slot does not
    // run for a collapsed group; the next two lines set arrow and visibility directly for that
    // case.
    header->setChecked(!collapsed);
    header->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    content->setVisible(!collapsed);
}

bool CVarnoTasksPane::IsCollapsed(const QString& name) const {
    const auto it = m_Groups.find(name);
    return it != m_Groups.end() && !it->second.header->isChecked();
}

void CVarnoTasksPane::SetCollapsed(const QString& name, bool collapsed) {
    const auto it = m_Groups.find(name);
    if (it != m_Groups.end())
        it->second.header->setChecked(!collapsed);
}
