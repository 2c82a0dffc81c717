#pragma once
// The client's automation object on the session bus: bus name
// "org.varno.LocalJQ", object "/LoclJQn". It runs on a thread of its own
// with its own Qt event loop.
// Thread rule: Start and Stop from the main thread; SignalWindow from any.
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CClientCore;
class CTaskQueue;

class CLoclJQnBus {
public:
    CLoclJQnBus(CClientCore& core, CTaskQueue& tasks, bool hideGui);
    ~CLoclJQnBus();
    CLoclJQnBus(const CLoclJQnBus&) = delete;
    CLoclJQnBus& operator=(const CLoclJQnBus&) = delete;

    // Connects, serves the object and owns the bus name; false with Error()
    // when the bus cannot be reached or the name is taken.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_sError; }
    // A signal of the window interface "org.varno.ILoclJQnWindow" with one
    // text or none; from any thread, nothing while the bus is down.
    void SignalWindow(const char* name, const std::string* text = nullptr);
    // The window's ShowDialog(winID) signal, from any thread.
    void SignalDialog(int winID);
    // The window's Alert(text, ms) signal, from any thread.
    void SignalAlert(const std::string& text, int ms);
    // Whether the window program is on the bus (it shows the alerts), from
    // any thread.
    bool WindowOnBus() const;
    // Offers the user the choice of a printer in the window program (started
    // when it is not running), from any thread; without a window the client
    // logs that nobody could be asked.
    void OfferPrinterChoice();
    // Runs `work` on the bus thread, from any thread; nothing while the bus
    // is down.
    void Post(std::function<void()> work);
    // The window's Transfer(title, done) signal, from any thread.
    void SignalTransfer(const std::string& title, double done);

    struct Shared;

private:
    void Run();

    std::shared_ptr<Shared> m_pShared;
    std::thread m_Thread;
    std::string m_sError;
};
