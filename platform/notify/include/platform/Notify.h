#pragma once
// The station-wide notice that the printer's machine or materials changed,
// sent to every other program of the station: a D-Bus signal on the session
// bus (interface org.varno.Station, member PrinterChanged, path
// /org/varno/Station) carrying the machine type code and a second value that
// is always 0. Sending never waits for the receivers. A receiver never sees the
// notices its own process sends.
//
// Thread rule: SendPrinterChanged from any thread. A listener delivers on the
// thread that runs the Qt event loop of the process (a QCoreApplication must
// exist while it listens); start and stop it on that thread.
#include <functional>
#include <memory>
#include <string>

namespace platform::notify {

inline constexpr char kPath[] = "/org/varno/Station";
inline constexpr char kInterface[] = "org.varno.Station";
inline constexpr char kPrinterChanged[] = "PrinterChanged";

// False with `error` set when there is no session bus or the signal cannot be sent.
bool SendPrinterChanged(int machineType, std::string* error = nullptr);

class PrinterChangedListener {
public:
    using Handler = std::function<void(int machineType, int second)>;
    PrinterChangedListener();
    ~PrinterChangedListener();
    PrinterChangedListener(const PrinterChangedListener&) = delete;
    PrinterChangedListener& operator=(const PrinterChangedListener&) = delete;

    // Starts listening on the session bus; false with `error` set when there is none.
    bool Start(Handler handler, std::string* error = nullptr);
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace platform::notify
