/*
 * Keeps one process-wide copy of the engine's entry table behind a mutex. Registering replaces the
 * table whole, with null emptying it, and callers work on a snapshot, so an engine entry runs
 * without the lock being held.
 */
#include "EngineCalls.h"

#include <mutex>

namespace engine {
namespace {

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

EngineProvider& Registered() {
    static EngineProvider provider;
    return provider;
}

} // namespace

EngineProvider Current() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Registered();
}

bool WriteLog(const char* text, int debugOnly) {
    const EngineProvider provider = Current();
    if (!provider.WriteLogStr)
        return false;
    provider.WriteLogStr(text, debugOnly);
    return true;
}

} // namespace engine

extern "C" void RegisterEngineProvider(const EngineProvider* provider) {
    std::lock_guard<std::mutex> lock(engine::Mutex());
    engine::Registered() = provider ? *provider : EngineProvider{};
}
