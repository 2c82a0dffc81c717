#pragma once
// The status bar's cancel pane: while the build engine works for the window
// it shows the cancel picture (tip "Cancel"), and a double click on it asks
// the window to stop that work (command 903). Hidden otherwise.
// Thread rule: main thread.
#include <QLabel>

#include <functional>

class CCancelPane : public QLabel {
public:
    explicit CCancelPane(QWidget* parent);
    // What a double click does while the picture shows.
    void SetOnDoubleClick(std::function<void()> onDoubleClick) {
        m_OnDoubleClick = std::move(onDoubleClick);
    }
    // The picture and the tip on, or the pane empty and hidden.
    void ShowCancel(bool show);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_OnDoubleClick;
};
