#pragma once
// Marks what the qwgenapp library exports; everything else stays hidden.
#define QWGENAPP_API __attribute__((visibility("default")))
