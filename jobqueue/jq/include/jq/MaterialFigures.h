#pragma once
// What the build engine reports of the printer's material: whether figures
// are available (1036), the material alert bits (1037), the grams still
// required to complete the job (1038) and the grams left in the cartridges
// (1039). The core keeps the last of each; clients read them through the
// status requests of the link and the automation object.
// Thread rule: a value; the server keeps its copy on its main thread.
#include "jq/jqExport.h"

#include <cstdint>
#include <string>
#include <vector>

struct JQ_API CMaterialFigures {
    bool available = false; // the printer weighs its cartridges
    uint8_t alertBits = 0;  // 0 none, 1 insufficient material, 2 and up reminders
    bool requiredKnown = false;
    int32_t requiredModel = 0, requiredSupport = 0;
    bool leftKnown = false;
    int32_t leftModel = 0, leftSupport = 0;

    // One engine event (1036-1039); false for any other number.
    bool OnEvent(uint32_t id, int64_t wParam, int64_t lParam);

    // The figures as eight little-endian 32-bit words: available, alert
    // bits, required known, required model, required support, left known,
    // left model, left support.
    std::string Bytes() const;
    static bool FromBytes(const std::string& bytes, CMaterialFigures& out);
};

// The material status of a client's request: for each tank three words, the
// full weight, the current content and the job's estimated use, in grams.
// Tanks: model, support, then the waste container (full weight, free space,
// 0). The waste container's free space is -1: the engine does not report its
// weight. Empty while the printer has not reported its cartridges.
JQ_API std::vector<uint32_t> ResinsStatusWords(const CMaterialFigures& figures, float cartridgeFull,
                                               float wasteFull, float usedModel, float usedSupport);

// The printer status record (41 bytes) as far as the engine's reports tell:
// the printer's own 26 bytes zero, both tanks present with their weights,
// the waste container's weighing disabled. The result is 1 with weights, -1
// (nothing known) without.
JQ_API int MachineStatusRecord(const CMaterialFigures& figures, std::vector<uint8_t>& record);
