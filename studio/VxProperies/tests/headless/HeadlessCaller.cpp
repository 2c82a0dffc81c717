// A program without windows (as the job queue server runs as a service)
// calling the dialog library's entries: each prints its name and result.
#include "VxProperiesLink/VxProperiesLink.h"

#include <cstdio>

int main() {
    namespace vxl = vxproperies_link;
    char address[64] = "server-a";
    std::printf("GetJQAddr %d %s\n", vxl::CallGetJQAddr(address, int(sizeof(address))), address);
    std::printf("GetMachineAddr %d\n", vxl::CallGetMachineAddr());
    std::printf("SetMashineType %d\n", vxl::CallSetMashineType());
    std::printf("BuildJQPropModal %d\n", vxl::CallBuildJQPropModal());
    std::printf("ShowPropModal %d\n", vxl::CallShowPropModal());
    std::printf("SaveBuildPolicy %d\n", vxl::CallSaveBuildPolicy(1, 1, nullptr, 3));
    std::printf("ChoseDJJobType %d\n", vxl::CallChoseDJJobType(1, 1, nullptr));
    return 0;
}
