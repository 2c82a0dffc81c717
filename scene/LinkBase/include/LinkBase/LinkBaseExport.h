#pragma once
// Marks what the LinkBase library exports; everything else stays hidden.
#define LINKBASE_API __attribute__((visibility("default")))
