#pragma once
// Shell jobs of the tests, written field by field as a caller fills them.
#include "ShellCore/ShellJob.h"

namespace ShellTest {

// Entry 0: shell 0 (0.1, 0.1, 0.05) naming material 1 with (0.3, 0.3, 0.1),
// shell 1 (0.2, 0.2, 0.2) naming nothing.
inline ShellLib::ShellJob OverrideJob() {
    ShellLib::ShellJob job;
    job.m_nCount = 1;
    ShellLib::ShellJobEntry& e = job.m_Entries[0];
    e.m_nShellCount = 2;
    e.m_Layers[0].m_Thickness = {0.1f, 0.1f, 0.05f};
    e.m_Layers[0].m_nOverrideCount = 1;
    e.m_Layers[0].m_nOverrideMaterials[0] = 1;
    e.m_Layers[0].m_OverrideThickness[0] = {0.3f, 0.3f, 0.1f};
    e.m_Layers[1].m_Thickness = {0.2f, 0.2f, 0.2f};
    return job;
}

} // namespace ShellTest
