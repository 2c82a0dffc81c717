#pragma once
// The small tool bar that comes up where the user clicked a selected model
// (or, in plane alignment, anywhere): the commands for that model, each as
// the ribbon shows it. One at a time; slightly see-through, above the views.
// Thread rule: main thread.
#include <QWidget>

#include <functional>
#include <vector>

class CMyMFCRibbonMiniToolBar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Mini Toolbar";
    struct Command {
        int id = 0;
        QString text;
        bool enabled = true;
        bool checked = false;
    };
    // `run` runs a command the way the ribbon does.
    CMyMFCRibbonMiniToolBar(const std::vector<Command>& commands, std::function<void(int)> run,
                            QWidget* parent);
    // Shown with its upper-left corner at `at` (global), within the screen.
    void ShowAt(const QPoint& at);
};
