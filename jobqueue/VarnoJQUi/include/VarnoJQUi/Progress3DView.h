#pragma once
// The 3D progress of the job being built: the server's job preview draws the
// job's tray clipped at the build's height, the finished models coloured,
// and this window shows its latest picture.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

class VARNOJQUI_API CProgress3DView : public QWidget {
public:
    explicit CProgress3DView(QWidget* parent = nullptr);

    // The view of a new job: its title, no picture yet.
    void Start(int key, const std::string& title);
    int Key() const { return m_nKey; }
    // The picture as the server sent it (JPEG bytes); bytes that are no
    // picture leave the last one. True when a new picture shows.
    bool ShowPicture(const std::string& bytes);
    const QImage& Picture() const { return m_Picture; }
    int PicturesShown() const { return m_nShown; }
    // Called when the operator closes the window.
    void SetClosed(std::function<void()> closed) { m_Closed = std::move(closed); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_pLabel = nullptr;
    QImage m_Picture;
    std::string m_sBytes;
    std::function<void()> m_Closed;
    int m_nKey = -1;
    int m_nShown = 0;
};
