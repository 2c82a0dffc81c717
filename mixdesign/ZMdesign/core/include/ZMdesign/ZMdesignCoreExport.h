#pragma once
// Marks what the designer's core library exports; everything else stays hidden.
#define ZMDESIGNCORE_API __attribute__((visibility("default")))
