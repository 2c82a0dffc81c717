#pragma once
// Marks what the job queue client's window library exports.
#define LOCALJQUI_API __attribute__((visibility("default")))
