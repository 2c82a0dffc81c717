#pragma once
// Marks what the BridgeQuintrel library exports; everything else stays hidden.
#define BRIDGEQUINTREL_API __attribute__((visibility("default")))
