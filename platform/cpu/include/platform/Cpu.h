#pragma once
// Processor facts. Thread rule: any thread.

namespace platform::cpu {

// Number of logical processors this process may run on; at least 1.
int LogicalProcessorCount();

// Truthful answers about the running processor; results of the system's
// arithmetic never depend on them.
bool HasSse();
bool HasSse2();

} // namespace platform::cpu
