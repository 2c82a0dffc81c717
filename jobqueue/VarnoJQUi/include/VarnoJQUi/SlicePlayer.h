#pragma once
// The player of the server's preview runs: the layers the server composes
// for a job arrive one by one and are shown here, with the run's pause and
// stop. The server composes; this window only shows what it is sent. It also
// shows the outgoing slices, the layers a print job sends to the printer
// (without pause and stop: the print is not the player's).
// Thread rule: main thread.
#include "VarnoJQUi/QueueSource.h"
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

class VARNOJQUI_API CSlicePlayer : public QWidget {
public:
    // play(0) holds the run, play(1) lets it go on, play(2) ends it.
    CSlicePlayer(std::function<void(int)> play, QWidget* parent = nullptr);

    // A new run of the job `title` starts: the picture is cleared.
    void Start(const std::string& title, const std::string& caption = "Preview Slices");
    // Where the pause and stop of the next runs go.
    void SetPlay(std::function<void(int)> play) { m_Play = std::move(play); }
    // A layer as the server sent it; a frame of the wrong size is dropped.
    bool ShowLayer(const PreviewFrame& frame);
    // The run has ended (the job left its preview).
    void Ended();
    // From now on the layers the server's print jobs send (title: the job
    // being built, empty while none is).
    void StartOutgoing(const std::string& title);
    void SetOutgoingTitle(const std::string& title);
    bool IsOutgoing() const { return m_bOutgoing; }
    // Called when the operator closes the window.
    void SetClosed(std::function<void()> closed) { m_Closed = std::move(closed); }
    // Called when the operator asks for the player's properties (the right
    // mouse button on the window).
    void SetProperties(std::function<void()> properties) { m_Properties = std::move(properties); }

    bool IsRunning() const { return m_bRunning; }
    // A layer of the run that has ended, still on its way: the window sees
    // the end in the queue's state, which may overtake the last pictures.
    bool IsLateLayer(const PreviewFrame& frame) const {
        return !m_bRunning && !m_bOutgoing && m_nLastLayer >= 0 && frame.layers == m_nLayers &&
               frame.layer > m_nLastLayer;
    }
    int LayersShown() const { return m_nShown; }
    int LastLayer() const { return m_nLastLayer; }
    int Layers() const { return m_nLayers; } // of the run, as last sent
    const QImage& Picture() const { return m_Picture; }
    std::string Text() const;
    QPushButton* PauseButton() const { return m_pPause; }
    QPushButton* StopButton() const { return m_pStop; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void(int)> m_Play;
    std::function<void()> m_Closed;
    std::function<void()> m_Properties;
    bool m_bOutgoing = false;
    QLabel* m_pPictureLabel = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pStop = nullptr;
    QImage m_Picture;
    bool m_bRunning = false;
    bool m_bHeld = false;
    int m_nShown = 0;
    int m_nLastLayer = -1;
    int m_nLayers = 0;
};
