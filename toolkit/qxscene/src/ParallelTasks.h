#pragma once
// The large passes of the toolkit (welding a model's corners, building its box
// hierarchy, finding its shells) spread over the processors.
// Thread rule: any thread; a pass started while another runs (another thread
// reading a model, or a pass inside a pass) runs on its caller's thread.
#include <cstddef>
#include <functional>

namespace qxscene {

// Runs fn(0) .. fn(tasks - 1), each once, on the process's pool of one
// thread a processor, and returns when all are done.
void ParallelTasks(std::size_t tasks, const std::function<void(std::size_t)>& fn);

} // namespace qxscene
