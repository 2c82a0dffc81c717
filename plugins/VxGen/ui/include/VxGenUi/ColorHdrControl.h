#pragma once
// A header control whose sections and the space beside them are drawn in the
// header colour of the window system's palette (the colour of buttons), so
// that a list's header reads as one band whatever the style draws.
// Thread rule: the main thread (widgets).
#include <QHeaderView>

#define VXGENUI_API __attribute__((visibility("default")))

class VXGENUI_API CColorHdrControl : public QHeaderView {
    Q_OBJECT
public:
    explicit CColorHdrControl(Qt::Orientation orientation, QWidget* parent = nullptr);
    // The colour the header is drawn in.
    QColor HeaderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
