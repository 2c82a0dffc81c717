#pragma once
// Marks what the job preview library exports.
#define JOBGLANCE_API __attribute__((visibility("default")))
