#pragma once
// The job toolbar that pops up over a job list row: a row of buttons made
// from the ribbon's elements of the given commands (their pictures and
// texts), shown alone at a point or at the top of the list's context menu.
// It closes when a button is pressed or the user clicks elsewhere, and
// deletes itself.
// Thread rule: main thread.
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

// How a ribbon element of a command looks.
struct RibbonButtonLook {
    QString text;
    QIcon icon;
};

class CMyMFCRibbonMiniToolBar : public QWidget {
    Q_OBJECT
public:
    // `look` gives each command's element; `enabled` its state; `run` is
    // called, after the popup closed, with the pressed command.
    CMyMFCRibbonMiniToolBar(const std::vector<int>& commands,
                            const std::function<RibbonButtonLook(int)>& look,
                            const std::function<bool(int)>& enabled, std::function<void(int)> run);

    // Alone at `globalPos`.
    void Show(const QPoint& globalPos);
    // At the top of `menu` (which takes it), the menu shown at `globalPos`.
    void ShowWithMenu(const QPoint& globalPos, QMenu* menu);

    QToolButton* Button(int id) const;
    const std::vector<int>& Commands() const { return m_Commands; }

private:
    void Press(int id);
    std::vector<int> m_Commands;
    std::function<void(int)> m_Run;
    QMenu* m_pMenu = nullptr;
};
