// A plug-in for the tests of the calls by name: its two entries count their
// calls and keep the last argument; a library "Ui" of its own stands beside
// it under the same name.
#include <string>

namespace {
int g_nCalls = 0;
std::string g_sArgument;
} // namespace

extern "C" __attribute__((visibility("default"))) void ProbeTouch() {
    ++g_nCalls;
}

extern "C" __attribute__((visibility("default"))) int Q3DTEntryPoint(const char* argument) {
    ++g_nCalls;
    g_sArgument = argument ? argument : "";
    return 1;
}

extern "C" __attribute__((visibility("default"))) int ProbeCalls() {
    return g_nCalls;
}

extern "C" __attribute__((visibility("default"))) const char* ProbeArgument() {
    return g_sArgument.c_str();
}
