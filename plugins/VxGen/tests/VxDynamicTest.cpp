// Calls by name into a plug-in built for the test: the entries called, the
// argument handed over, and each failure told (by number and text) only when
// asked for, never a crash.
#include "VxGen/VxDynamic.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx_dynamic_test {

struct Told {
    int id;
    std::string text;
};

TEST(VxDynamic, CallsByNameAndTheirFailures) {
    setenv("VARNO_PLUGIN_DIR", VXGEN_PROBE_DIR, 1);
    std::vector<Told> told;
    // The callback holds a reference to the local list, so it has to be taken out again before the
    // test returns.
    VxSetDynamicReport([&](int id, const std::string& text) { told.push_back({id, text}); });
    // RTLD_NOLOAD gives a handle only for a library that is already in the process, so null shows
    // that nothing has loaded the probe yet.
    void* probe = dlopen((std::string(VXGEN_PROBE_DIR) + "/libVxGenProbe.so").c_str(),
                         RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(probe, nullptr) << "loaded before the first call";

    struct Row {
        const char* what;
        int dll; // 1 or 2
        const char* library;
        // An entry's name for VxCallDynamicDLL1, the text handed over for VxCallDynamicDLL2.
        const char* functionOrArgument;
        int report;
        int result;
        int calls;  // the probe's count afterwards
        int toldId; // 0: nothing told
        const char* toldText;
    };
    // The order matters because the probe's count carries on from row to row: three successful
    // calls take it to 3, and the failing rows must leave it there.
    const Row rows[] = {
        {"an entry without arguments", 1, "VxGenProbe.dll", "ProbeTouch", 1, 1, 1, 0, nullptr},
        {"the toolkit entry", 2, "VxGenProbe.dll", "tray", 1, 1, 2, 0, nullptr},
        {"the name without its extension", 1, "VxGenProbe", "ProbeTouch", 1, 1, 3, 0, nullptr},
        {"a missing entry", 1, "VxGenProbe.dll", "NoSuchEntry", 1, 0, 3, 11,
         "Can't find the following function NoSuchEntry in DLL VxGenProbe.dll"},
        {"a missing library", 2, "NoSuchPlugin.dll", "", 1, 0, 3, 10,
         "Can't find the following DLL NoSuchPlugin.dll"},
        {"a name climbing out of the folder", 1, "../probe/VxGenProbe.dll", "ProbeTouch", 1, 0, 3,
         10, "Can't find the following DLL ../probe/VxGenProbe.dll"},
        {"a missing library, not told", 1, "NoSuchPlugin.dll", "ProbeTouch", 0, 0, 3, 0, nullptr},
        {"a missing entry, not told", 1, "VxGenProbe.dll", "NoSuchEntry", 0, 0, 3, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        told.clear();
        const int result = row.dll == 1
                               ? VxCallDynamicDLL1(row.library, row.functionOrArgument, row.report)
                               : VxCallDynamicDLL2(row.library, row.functionOrArgument, row.report);
        EXPECT_EQ(result, row.result);
        // Looked up with reporting off, so that this look-up adds nothing to the list checked
        // below.
        auto* calls =
            reinterpret_cast<int (*)()>(VxFindDynamicExport("VxGenProbe.dll", "ProbeCalls", 0));
        ASSERT_NE(calls, nullptr);
        EXPECT_EQ(calls(), row.calls);
        if (row.toldId == 0) {
            EXPECT_TRUE(told.empty());
        } else {
            // Stops here if nothing was told, as the next lines read the first entry.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].id, row.toldId);
            EXPECT_EQ(told[0].text, row.toldText);
        }
    }
    // The probe still holds "tray" from the second row: the later VxCallDynamicDLL2 row names a
    // missing library, so its empty argument never arrives.
    auto* argument = reinterpret_cast<const char* (*)()>(
        VxFindDynamicExport("VxGenProbe.dll", "ProbeArgument", 0));
    ASSERT_NE(argument, nullptr);
    EXPECT_STREQ(argument(), "tray");
    VxSetDynamicReport(nullptr);
    unsetenv("VARNO_PLUGIN_DIR");
}

} // namespace vx_dynamic_test
