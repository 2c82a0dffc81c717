#pragma once
// A strip that lays its windows out side by side, each taking a share of
// the strip's width in percent (whole pixels; what the division leaves over
// stays empty at the right) and its full height. Windows of the second
// layer go over those of the first. The side pane holds its containers and
// its preview in such strips.
// Thread rule: main thread.
#include <QPointer>
#include <QWidget>

#include <vector>

class CBottomPanel : public QWidget {
    Q_OBJECT
public:
    explicit CBottomPanel(QWidget* parent = nullptr);

    // Appends `window` with its share to the first or the second layer and
    // lays the strip out again. The strip becomes the window's parent.
    void AddWindow(QWidget* window, int percent, bool secondLayer = false);
    void Layout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        int percent;
    };
    void LayOut(const std::vector<Entry>& layer, bool raise);
    std::vector<Entry> m_First, m_Second;
};
