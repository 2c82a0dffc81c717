#pragma once
// Messages that a library shows to the user. A program with a user interface
// installs a handler that shows them; without one (headless programs, tests)
// a message goes to the debug log and nothing waits for an answer.
// Thread rule: any thread; the handler is called on the thread that shows the
// message.
#include <functional>
#include <string>

namespace platform::prompt {

using MessageHandler = std::function<void(const std::string& text)>;

// Installs the handler; an empty handler restores the headless form.
void SetMessageHandler(MessageHandler handler);

// Shows one message (an information box with a single button).
void ShowMessage(const std::string& text);

} // namespace platform::prompt
