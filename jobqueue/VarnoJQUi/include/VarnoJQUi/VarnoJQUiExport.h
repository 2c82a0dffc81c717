#pragma once
// Marks what the job queue server's window library exports.
#define VARNOJQUI_API __attribute__((visibility("default")))
