#pragma once
// Marks what the job preview's window library exports.
#define JOBGLANCEUI_API __attribute__((visibility("default")))
