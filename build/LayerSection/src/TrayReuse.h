#pragma once
// What a prepared tray was made from, kept so that the tray may serve again
// (a shadow after a stopped job, an estimate after a build) without slicing
// its models again, as long as nothing that shapes the slices has changed.
//
// Thread rule: the thread that drives the tray.
#include "LayerSectionApp.h"
#include "TrayScan.h"

#include <cstdint>
#include <string>
#include <vector>

// A model's own settings in the tray: the node's build style, the assembly's
// grid style, locking, hollowing and coats onto the model's record `record`
// (`current`: the record in use); coats of a material whose tray section says
// how to coat it come from there. Returns the source with those coats.
ModelSource ApplyNodeSettings(const TrayTree& tree, std::size_t k, const ModelSource& source,
                              const MainFrame_Var& current, MainFrame_Var& record);

// One model node of the tray file as the preparation read it.
struct ReuseNode {
    ModelSource source;   // with the node's coats, before any lift onto a pedestal
    MainFrame_Var record; // the node's own settings over the record as given
    std::int64_t fileTime = -1;
    std::uintmax_t fileSize = 0;
    // Tray order of the first model of its assembly and of its group of
    // clones (-1: none): node ids change with every reading of the file.
    int assembly = -1;
    int cloneGroup = -1;
};

std::vector<ReuseNode> ReadReuseNodes(const TrayScan& scan, const TrayTree& tree,
                                      const MainFrame_Var& given);

struct PreparedTray {
    std::string path;
    std::string given; // the settings as applied before the preparation
    bool estimateOnly = false;
    MainFrame_Var base; // the record the nodes' own settings were read over
    std::vector<ReuseNode> nodes;
    // What the preparation made of the settings (the record in use, the job's
    // materials, the interleaving) and the count of materials as given.
    MainFrame_Var record;
    std::vector<std::string> materials;
    bool halfY = false;
    bool composeHalfY = false;
    std::size_t givenMaterials = 0;
};

// The settings that shape a preparation, as bytes to compare.
std::string SettingsFingerprint(const EngineSettings& settings);
