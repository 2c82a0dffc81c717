#pragma once
// Marks what the _QxScene library exports; everything else stays hidden.
#define QXSCENE_API __attribute__((visibility("default")))
