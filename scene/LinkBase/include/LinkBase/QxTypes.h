#pragma once
// The result and node-kind codes that pass through the scene interface. Their
// values are those of the underlying scenes (the light scene graph and the
// outside toolkit); callers test only the values named here.

// Result of most scene and node operations: 0 is success, anything else a
// failure (the light scene graph answers 1 for every failure).
enum QxError : int {
    QxErrorNone = 0,
    QxErrorFailed = 1,
};

enum QxNodeType : int {
    QxNodeTypeOther = 0,
    QxNodeTypeGroup = 1, // the tray root, a model file node, a group, an assembly
    QxNodeTypeBox = 5,
};

// Sub-kind of a node of type 1; 0 for nodes of other types.
enum QxNodeSubType : int {
    QxNodeSubTypeOther = 0,
    QxNodeSubTypeTop = 1,      // a node without parent
    QxNodeSubTypeFile = 2,     // a node that names a model file
    QxNodeSubTypeGroup = 3,    // a plain group
    QxNodeSubTypeAssembly = 4, // a group whose "VxAssembly" holds 1
};
