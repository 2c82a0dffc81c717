#pragma once
// The tray the job preview's tests draw: a block and an arch, each model file
// written into the test's folder.
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include <string>

namespace glancetray {

// Writes block.stl and arch.stl into `dir` and, as `tray`, a block 5 mm high
// at (10, 10) and an arch standing 10 mm high at (40, 30); false when the
// tray cannot be written.
inline bool WriteBlockAndArch(const fixtures::TempDir& dir, const std::string& tray) {
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    trayfixtures::Node block{"block.stl"}, arch{"arch.stl"};
    trayfixtures::Translate(block, 10, 10, 0);
    trayfixtures::StandUp(arch, 40, 30, 0);
    return trayfixtures::WriteTray(tray, {block, arch});
}

} // namespace glancetray
