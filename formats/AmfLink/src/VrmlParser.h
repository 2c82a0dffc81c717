#pragma once
// A VRML97 scene (ISO/IEC 14772-1) parsed generically: every node with its
// DEF name and fields, whatever its type. Field values keep numbers, strings,
// booleans and nodes; PROTO and EXTERNPROTO declarations and ROUTEs are
// skipped; Script field declarations are read as fields. A USE shares the
// node its DEF made; a name is defined only after its node's body, so the
// node graph never has a cycle.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace amflink {

struct VrmlNode;
using VrmlNodePtr = std::shared_ptr<const VrmlNode>;

struct VrmlField {
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<VrmlNodePtr> nodes; // null entries for NULL
    std::vector<bool> bools;
};

struct VrmlNode {
    std::string type;
    std::string name; // DEF name, empty without one
    std::vector<std::pair<std::string, VrmlField>> fields;

    // The field of that name; null when the node does not set it.
    const VrmlField* Field(std::string_view fieldName) const;
    // The first node of a node field; null when absent.
    const VrmlNode* NodeOf(std::string_view fieldName) const;
    // The field's numbers, or `fallback` when it is not set.
    std::vector<double> Numbers(std::string_view fieldName, std::vector<double> fallback) const;
    bool Bool(std::string_view fieldName, bool fallback) const;
};

struct VrmlScene {
    std::vector<VrmlNodePtr> roots;
};

// Parses the text of a ".wrl" file (starting with the "#VRML V2.0" header).
// False with `error` (and the line) for anything it cannot read.
bool ParseVrml(std::string_view text, VrmlScene& scene, std::string& error);

// Reads `path`, gzip-compressed or not, and parses it.
bool ReadVrmlFile(const std::string& path, VrmlScene& scene, std::string& error);

} // namespace amflink
