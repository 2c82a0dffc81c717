// Any bytes as a block of slices from the clipboard, pasted into a small
// unit: refused with a reason, or pasted leaving every cell a slot of the unit.
#include "FuzzInput.h"
#include "ZMManager/IZMManager.h"
#include "ZMdesign/Designer.h"
#include "ZMdesign/SliceEditing.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = varno_fuzz::FreshFolder("designer").string();
    static zmd::CDesigner designer(folder, std::unique_ptr<IZMManager>(CreateZMManagerAt(folder)));
    designer.SetModelMaterialCount(2);
    designer.Settings().SizeX = 4;
    designer.Settings().SizeY = 3;
    designer.Settings().SizeZ = 5;
    zmd::CZMdesignDoc doc(designer);
    if (!doc.OnNewDocument())
        __builtin_trap();
    doc.SetCurrentSlice(int(size % 5));
    if (!zmd::PasteSlices(doc, data, size)) {
        if (doc.Error().empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    const zmd::UnitGrid* grid = doc.Grid();
    if (!grid || grid->X != 4 || grid->Y != 3 || grid->Z != 5)
        __builtin_trap();
    return 0;
}
