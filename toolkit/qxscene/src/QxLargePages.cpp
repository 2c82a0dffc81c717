#include "qxscene/QxLargePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace qxscene {

void AdviseLargePages(const void* p, std::size_t bytes) {
    constexpr std::size_t kWorthIt = std::size_t(4) << 20;
    if (!p || bytes < kWorthIt)
        return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(p) + bytes) & ~(page - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace qxscene
