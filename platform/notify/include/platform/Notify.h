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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::notify {

inline constexpr char kPath[] = "/org/varno/Station";
inline constexpr char kInterface[] = "org.varno.Station";
inline constexpr char kPrinterChanged[] = "PrinterChanged";

// False with `error` set when there is no session bus or the signal cannot be sent.
bool SendPrinterChanged(int machineType, std::string* error = nullptr);

// A desktop notification through the session's notification service
// (org.freedesktop.Notifications, method Notify). Each call is a new
// notification; none replaces another.
struct DesktopNotification {
    std::string appName; // the program the notification comes from
    std::string icon;    // an icon name of the desktop's theme ("dialog-information")
    std::string summary; // the title line
    std::string body;    // the text below it
    // How long it stays: milliseconds, 0 until the user closes it, -1 the
    // service's own default.
    int expireMs = -1;
};

// The service's answer is awaited at most this long, so a station without a
// working notification service never stalls the caller's thread for long.
inline constexpr int kNotificationReplyMs = 2000;

// The id the service gave the notification (never 0); 0 with `error` set when
// there is no session bus or no service answered in time.
// Thread rule: any thread.
uint32_t ShowDesktopNotification(const DesktopNotification& notification,
                                 std::string* error = nullptr);

// Takes the notification with `id` (as ShowDesktopNotification gave it) off
// the desktop; false with `error` set when no service answered in time.
// Thread rule: any thread.
bool CloseDesktopNotification(uint32_t id, std::string* error = nullptr);

// Keeps the desktop's screen saver from starting (org.freedesktop.ScreenSaver,
// method Inhibit) until the cookie it gives is handed back with
// AllowScreenSaver. 0 with `error` set when there is no session bus or no
// screen saver answered in time (then nothing is held).
// Thread rule: any thread.
uint32_t HoldScreenSaver(const std::string& appName, const std::string& reason,
                         std::string* error = nullptr);
// Lets the screen saver start again as far as the hold `cookie` goes.
bool AllowScreenSaver(uint32_t cookie, std::string* error = nullptr);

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
