/*
 * Passes a large-page hint for a memory range to the platform heap.
 */
#include "qxscene/QxLargePages.h"

#include "platform/Heap.h"

namespace qxscene {

void AdviseLargePages(const void* p, std::size_t bytes) {
    platform::heap::AdviseHugePages(p, bytes);
}

} // namespace qxscene
