// The machine query of zmd_tool against a stand-in job queue server on a
// private session bus.
#include "ToolRunner.h"

namespace machine_query_test {

class MachineQuery : public zmd_test::ToolTest {
protected:
    // zmd_tool machine on a private bus where the stand-in serves `machine`
    // (no stand-in when empty); the query starts once the stand-in has said
    // "ready" with its process id, by which it is ended afterwards.
    zmd_test::ToolResult Query(const std::vector<std::string>& machine) {
        std::string script = "exec \"$0\" --data \"$1\" --ini \"$1\" machine";
        if (!machine.empty()) {
            std::string fake = zmd_test::Quote(ZMD_FAKE_ROSTER);
            for (const std::string& word : machine)
                fake += " " + zmd_test::Quote(word);
            script = fake + " | { read word pid && \"$0\" --data \"$1\" --ini \"$1\" machine;"
                            " status=$?; kill \"$pid\"; exit $status; }";
        }
        return zmd_test::RunProgram("/usr/bin/dbus-run-session",
                                    {"--", "/bin/sh", "-c", script, ZMD_TOOL, Path("data")});
    }
};

TEST_F(MachineQuery, NoServerGivesNoMachine) {
    const auto r = Query({});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.Value("models"), "0");
    EXPECT_EQ(r.Value("machine"), "");
}

struct MachineCase {
    const char* name;
    std::vector<std::string> machine; // NAME TYPE DPIX DPIY LAYER MATERIALS
    const char* models;
    const char* dpi;
};

// Types 10 and 16 mix materials (16 with three), 7 does not; a mixing
// machine's record for mode 3 gives its resolution.
TEST_F(MachineQuery, ServersMachineGivesTheModelCount) {
    const std::vector<MachineCase> cases = {
        {"Single",
         {"Station 260", "7", "600", "300", "28", "Rigid White,Rigid Black"},
         "1",
         "600.00,300.00,907.14"},
        {"Mixing",
         {"Station 500", "10", "600", "600", "32", "Rigid White,Rigid Black"},
         "2",
         "600.00,600.00,1587.50"},
        {"ThreeMaterials",
         {"Station 530", "16", "600", "300", "28", "A,B,C"},
         "3",
         "600.00,300.00,1814.29"},
    };
    for (const MachineCase& c : cases) {
        const auto r = Query(c.machine);
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.output;
        EXPECT_EQ(r.Value("models"), c.models) << c.name << ": " << r.output;
        EXPECT_EQ(r.Value("machine"), c.machine[0]) << c.name;
        EXPECT_EQ(r.Value("type"), c.machine[1]) << c.name;
        EXPECT_EQ(r.Value("dpi"), c.dpi) << c.name;
        EXPECT_EQ(r.Value("materials"), c.machine[5]) << c.name;
    }
}

} // namespace machine_query_test
