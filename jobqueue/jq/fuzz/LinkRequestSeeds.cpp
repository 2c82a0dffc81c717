// Seeds for the server's request reader: one well-formed request of each
// kind, as a client sends it, written by our own client-side writers.
#include "FuzzInput.h"

#include "jq/BuildOptions.h"
#include "jq/JobInfo.h"
#include "jq/LinkRequests.h"
#include "platform/ArchiveWriter.h"

#include <string>

namespace {

// Low byte first, whatever the machine's own order: 4001 (0xFA1) gives A1 0F 00 00. The shifts
// work on the unsigned copy, so negative values keep their two's complement bytes.
std::string I32(int32_t v) {
    const auto u = uint32_t(v);
    return {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// The length goes in front and no terminator follows: "A" becomes 01 00 00 00 41.
std::string Text(const std::string& t) {
    return I32(int32_t(t.size())) + t;
}

std::string Bytes(const platform::archive::ArchiveWriter& ar) {
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::filesystem::path dir = argv[1];
    auto save = [&dir](const std::string& name, const std::string& bytes) {
        varno_fuzz::WriteSeed(dir, name, bytes.data(), bytes.size());
    };
    using namespace jq;
    CJobInfo job;
    job.sTitle = "seed";
    job.bFlags = 1;
    platform::archive::ArchiveWriter jobAr;
    job.WriteObject(jobAr);
    // Only the model list is set here; the support list is left as constructed.
    CBuildOptions options;
    options.pModelMaterials = std::make_unique<std::vector<std::string>>(1, "VeroClear");
    platform::archive::ArchiveWriter optAr;
    options.WriteObject(optAr);
    // The length must match what follows: 4000 times 'f' and one 'g' make 4001 bytes.
    const std::string file = I32(4001) + std::string(4000, 'f') + "g";
    save("add_job", char(kReqAddJob) + Bytes(jobAr) + file);
    save("confirm_edit", char(kReqConfirmEdit) + I32(7) + Bytes(jobAr) + file);
    save("info_version", std::string{char(kReqGetInfo), char(kReqGetVersion)});
    // Requests follow each other with no separator, so each one's fields must be complete for the
    // next code to be found.
    save("commands", char(kReqContJob) + I32(7) + I32(12) + char(kReqMoveUp) + I32(7) +
                         char(kReqDelJob) + I32(7));
    // Key 7 is the one for which the fuzz target's queue has a package to send.
    save("job_files", char(kReqGetTrayBmp) + I32(7) + char(kReqEditJob) + I32(7) +
                          char(kReqViewJob) + I32(7) + char(kReqGetJobProp) + I32(7));
    // The leading std::string makes each + append; two chars added directly would give an int sum.
    save("materials", std::string{char(kReqGetMachineProp), 1, char(kReqGetBuildOpts)} +
                          char(kReqGetResinParams) + Text("VeroClear,Tintora390") + char(1) +
                          char(kReqGetTraysData) + char(kReqGetMachineStatus) +
                          char(kReqGetResinsStatus));
    // The count precedes its texts: 2, then "A" and "B".
    save("complex", char(kReqGetComplexResins) + I32(2) + Text("A") + Text("B") +
                        char(kReqGetComplexResinParams) + I32(1) + Text("A") + Text("A+B") +
                        char(0));
    save("set_options", char(kReqSetBuildOpts) + Bytes(optAr));
    save("updates_resume", std::string{char(kReqResume), char(kReqGetUpdates)});
    return 0;
}
