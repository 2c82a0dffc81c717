#pragma once
// The mini toolbar: a row of buttons made from the ribbon's elements of the
// given commands (their pictures and texts). Over a job list row it pops up
// alone at a point or at the top of the list's context menu, and closes when
// a button is pressed or the user clicks elsewhere; over a tray view it is a
// see-through window above the views that leaves the focus where it is. It
// deletes itself when closed.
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
    static constexpr const char* kTitle = "Mini Toolbar";
    // `look` gives each command's element; `enabled` its state, `checked`
    // (when given) its check mark; `run` is called, after the toolbar
    // closed, with the pressed command.
    CMyMFCRibbonMiniToolBar(const std::vector<int>& commands,
                            const std::function<RibbonButtonLook(int)>& look,
                            const std::function<bool(int)>& enabled, std::function<void(int)> run,
                            const std::function<bool(int)>& checked = {});

    // Alone at `globalPos`.
    void Show(const QPoint& globalPos);
    // At the top of `menu` (which takes it), the menu shown at `globalPos`.
    void ShowWithMenu(const QPoint& globalPos, QMenu* menu);
    // Above the views of `owner`, its upper-left corner at `at` (global)
    // within the screen, 200/255 opaque.
    void ShowOver(QWidget* owner, const QPoint& at);

    QToolButton* Button(int id) const;
    const std::vector<int>& Commands() const { return m_Commands; }

private:
    void Press(int id);
    std::vector<int> m_Commands;
    std::function<void(int)> m_Run;
    QMenu* m_pMenu = nullptr;
};
