#pragma once
// The tray slice view: the tray layer of the current slice in the planes'
// colours, fitted to the window (never enlarged) or one screen pixel per
// layer pixel with scroll bars. Its context menu saves the layer as a layer
// bitmap file or opens it in the default viewer.
//
// Thread rule: main thread.
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "LayerSectionUi/MonitorEngine.h"

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <map>
#include <string>

class CModelFrame;

class QLabel;

class LAYERSECTIONUI_API CPrevView : public QScrollArea {
public:
    explicit CPrevView(IMonitorEngine* engine, QWidget* parent = nullptr);
    // The model previews opened from the view close with it.
    ~CPrevView() override;

    // pixelMap: one screen pixel per layer pixel; otherwise the tray is
    // fitted to the view's width with the rows in their true proportion.
    void SetPixelMap(bool pixelMap) { m_bPixelMap = pixelMap; }
    bool PixelMap() const { return m_bPixelMap; }
    // Draws the engine's layer again; then tells the engine the slice was
    // shown (the player waits for that).
    void RedrawSlice();
    // Layer pixels a screen pixel that fit the tray into the view (its width,
    // or its depth when that is the larger share).
    double GetFitZoom() const;
    const QImage& Picture() const { return m_Picture; }
    // The widget the picture is drawn on (picture coordinates).
    QWidget* Canvas() const;

    // Writes the shown layer as a layer bitmap file; an empty path writes the
    // viewer's file (ViewerTempBitmapPath). The path written, empty on failure.
    std::string SaveLayerBitmap(const std::string& path);
    // "Save To File...": asks for a file and saves there; true when saved.
    bool SaveToFile();
    // "Open with Default Viewer".
    void OpenWithDefaultViewer();

    // Opens (or shows again) the preview of the model at a picture point, when
    // the operator may browse; the model's index or -1.
    int OpenModelAt(QPoint picturePoint);
    // The open preview of model i, or null.
    CModelFrame* ModelPreview(int i) const;
    // Redraws the open model previews with the status text.
    void RedrawModels(const QString& text);
    // Whether the operator may open model previews (browsing or off-line).
    void SetModelBrowsing(bool on) { m_bModelBrowsing = on; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    IMonitorEngine* m_pEngine;
    QLabel* m_pCanvas;
    QImage m_Picture;
    bool m_bPixelMap = false;
    bool m_bModelBrowsing = false;
    std::map<int, QPointer<CModelFrame>> m_ModelFrames;
    QString m_sStatus; // the monitor's status text of the slice shown
};
