/*
 * Keeps one process-wide message handler behind a mutex and passes each message to it, or to the
 * debug log when none is installed.
 */
#include "platform/Prompt.h"

#include "platform/Debug.h"

#include <mutex>

namespace platform::prompt {
namespace {

struct State {
    std::mutex mutex;
    MessageHandler handler;
};

State& Shared() {
    static State state;
    return state;
}

} // namespace

void SetMessageHandler(MessageHandler handler) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handler = std::move(handler);
}

void ShowMessage(const std::string& text) {
    MessageHandler handler;
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Copied so that the handler runs unlocked and may itself call SetMessageHandler.
        handler = s.handler;
    }
    if (handler)
        handler(text);
    else
        platform::debug::Print("%s\n", text.c_str());
}

} // namespace platform::prompt
