#pragma once
// The automation object `IJobRoster` on D-Bus: bus name "org.varno.VarnoJQ",
// object "/JobRoster", interface "org.varno.IJobRoster". It runs on a thread
// of its own with its own Qt event loop; every call that touches the queue
// becomes a message to the daemon's dispatcher on the main thread, so the
// queue is never changed from the bus thread.
// Thread rule: Start/Stop from the main thread; LiveClients from any thread.
#include "jq/EstimateFigures.h"
#include "platform/Events.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CReplyBox;
struct PreviewPicture;

struct JobRosterBusOptions {
    bool systemBus = false;  // the system service; the session bus otherwise
    bool restricted = false; // [JobManager] Full = 0
    bool hideGui = true;     // [JobManager] Hide GUI
};

class CJobRosterBus {
public:
    CJobRosterBus(platform::events::Target target, std::shared_ptr<CReplyBox> box,
                  JobRosterBusOptions options);
    ~CJobRosterBus();
    CJobRosterBus(const CJobRosterBus&) = delete;
    CJobRosterBus& operator=(const CJobRosterBus&) = delete;

    // Connects, owns the bus name and serves the object; false with Error()
    // when the bus cannot be reached or the name is taken.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_sError; }

    // Clients that have called the object and are still on the bus: the count
    // the daemon's self-restart rule waits on.
    int LiveClients() const { return m_nClients.load(); }
    // Sends a previewed layer to the server's windows (the signal
    // PreviewLayer); from any thread, nothing while the bus is down.
    void SendPreviewLayer(const PreviewPicture& picture);
    // Sends a layer a print job sent (the signal OutgoingLayer), likewise.
    void SendOutgoingLayer(const PreviewPicture& picture);
    // Tells the operator's window program of the 3D progress (the signal
    // ProgressWindow): the job's tray and title, the height its build
    // reached (-1: none yet), or an empty tray when the preview closes.
    void SendProgressWindow(const std::string& tray, const std::string& title, double readyMm);
    // Hands an event of the engine's material window to the operator's
    // window program (the signal EstimateDialog: the event, its values and
    // the figures), from any thread; nothing while the bus is down.
    void SendEstimateDialog(uint32_t id, int64_t w, int64_t l, const CEstimateFigures& figures);
    // Where the window's answers go (EstimateDialogAnswer): kind, two
    // values and a text; any thread. Empty: nowhere.
    using EstimateAnswers = std::function<void(int, int64_t, double, const std::string&)>;
    void SetEstimateAnswers(EstimateAnswers answers);
    // Puts a question to the server's windows that take them (the signal
    // Question; jq/OperatorQuestion.h numbers the buttons and answers) and
    // waits for the first answer: false, nothing asked or no answer, when no
    // window is attached or the last one leaves first. `wait` (may be
    // empty) runs while the answer is awaited: the main thread serves its
    // messages there; false from it gives the question up. Any thread.
    bool Ask(const std::string& text, int buttons, int& answer, const std::function<bool()>& wait);
    // Shows a message (OK only) at the server's windows that take questions
    // without waiting for it to be read; false when no window is attached.
    bool Tell(const std::string& text);
    // Asks the server's windows to show themselves (the signal ShowWindow).
    void ShowWindows();
    // Asks the server's windows to open a dialog (the signal ShowDialog;
    // kinds as ShowJQWindow's).
    void ShowDialogs(int key, int kind);
    // The server stops: questions get no window from here on.
    void EndQuestions();
    // Runs (on the bus thread) when a window attaches (AttachWindow), so
    // that it is told what it would otherwise learn only at the next
    // change. Empty: nothing.
    void SetWindowAttached(std::function<void()> attached);

    struct Shared;

private:
    void Run();
    void SendLayer(const char* signalName, const PreviewPicture& picture);

    std::shared_ptr<Shared> m_pShared;
    std::thread m_Thread;
    std::string m_sError;
    std::atomic<int> m_nClients{0};
};
