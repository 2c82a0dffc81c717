#pragma once
// Memory of large meshes on large pages. The system gives untouched memory a
// small page at a time on first touch, and on a virtual machine each such
// fault is dear: a million-facet file's buffers took longer to touch than to
// parse. Asking for large pages before the first touch spares nearly all of
// those faults; where the system has none to give, nothing changes.
// Thread rule: any thread.
#include "qxscene/QxExport.h"

#include <cstddef>

namespace qxscene {

// Advises that [p, p + bytes) (not yet touched) be backed by large pages;
// small ranges are left alone.
QX_API void AdviseLargePages(const void* p, std::size_t bytes);

} // namespace qxscene
