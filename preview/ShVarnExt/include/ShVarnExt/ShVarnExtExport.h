#pragma once
// Marks what the package picture and information library exports.
#define SHVARNEXT_API __attribute__((visibility("default")))
