#pragma once
// Marks what the qxscene library exports; everything else stays hidden.
#define QX_API __attribute__((visibility("default")))
