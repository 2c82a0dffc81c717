#pragma once
// The drawing surface inside a 3D view: a child widget filling the view that
// draws the view's list with the view's camera and lets the mouse through to
// the view. Two kinds: OpenGL and software.
// Thread rule: main thread.
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

class CQRenderView;

class CQViewSurface {
public:
    virtual ~CQViewSurface() = default;
    virtual QWidget* Widget() = 0;
    virtual bool IsOpenGL() const = 0;
    // The scene or the camera changed.
    virtual void Redraw() = 0;
    // The picture drawn now, without what is drawn over it.
    virtual QImage Grab() = 0;

    static std::unique_ptr<CQViewSurface> MakeSoftware(CQRenderView* view);
    // Null when no OpenGL 3.3 core context can be made.
    static std::unique_ptr<CQViewSurface> MakeOpenGL(CQRenderView* view);
    static bool ProbeOpenGL(std::string* version);
};
