#pragma once
// The task pane beside the tray windows: collapsible groups (the model tree
// first), each group's collapsed state kept between runs in section
// "VxTasksPane" of "VxStudio.ini".
// Thread rule: main thread.
#include <QDockWidget>

#include <map>
#include <string>

class QToolButton;

class CVarnoTasksPane : public QDockWidget {
    Q_OBJECT
public:
    // `iniPath` the settings file the groups' states are kept in.
    CVarnoTasksPane(const QString& title, std::string iniPath, QWidget* parent = nullptr);
    // Writes every group's state back.
    ~CVarnoTasksPane() override;

    // A group holding `content`, collapsed when it was at the last exit.
    void AddGroup(const QString& name, QWidget* content);
    bool IsCollapsed(const QString& name) const;
    void SetCollapsed(const QString& name, bool collapsed);

private:
    struct Group {
        QToolButton* header;
        QWidget* content;
    };
    std::string m_sIniPath;
    std::map<QString, Group> m_Groups;
};
