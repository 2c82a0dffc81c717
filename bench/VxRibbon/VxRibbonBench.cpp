// "UpdatePass": the update pass over every element of the ribbon of a
// three-material station (the largest), each command answered by a handler
// table as the program's command routing does; asked for under 0.2 ms.
// "Grouping": the object-material combo filled from an available list of
// 1,000 entries of a three-material tray (its groups and the emptying of
// groups of tray materials); asked for under 1 ms.
#include "VxRibbon/MaterialGroups.h"
#include "VxRibbon/StudioRibbon.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

namespace vx_ribbon_bench {

void UpdatePass(benchmark::State& state) {
    VxRibbonSetup setup;
    setup.multiMaterial = setup.mixingPrinter = setup.threeMaterials = true;
    setup.materialsSupported = 3;
    setup.advanced = true;
    CVxRibbonBar bar;
    CVxStudioRibbon(setup).Create(bar);
    int elements = 0;
    bar.ForEachElement([&](CVxRibbonElement&) { ++elements; });
    // The handlers: every command but every seventh is handled, the state
    // flipping each round so that every pass changes states and texts.
    std::unordered_map<int, int> handlers;
    bar.ForEachElement([&](CVxRibbonElement& e) {
        if (e.id % 7)
            handlers[e.id] = e.id;
    });
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const bool changed = bar.RunUpdatePass([&](VxCmdUI& ui) {
            const auto it = handlers.find(ui.id);
            if (it == handlers.end())
                return false;
            ui.enabled = flip || (it->second & 1);
            ui.checked = !flip;
            if (ui.id == CVxStudioRibbon::kBuildId) {
                ui.setText = true;
                ui.text = flip ? "Build" : "Return to JQ";
            }
            return true;
        });
        benchmark::DoNotOptimize(changed);
    }
    state.counters["elements"] = elements;
}
BENCHMARK(UpdatePass)->Unit(benchmark::kMicrosecond);

void Grouping(benchmark::State& state) {
    VxMaterialLists lists;
    lists.tray = {"VeroCyan", "VeroMagenta", "VeroYellow"};
    lists.alone = lists.tray;
    // The layout the tray's core gives: each tray material followed by the
    // mixes of it and the next one, the mixes of all three last.
    const int perGroup = 1000 / 4 - 1;
    const auto mix = [](int g, int i) {
        return std::string("Mix").append(std::to_string(g)).append("-").append(std::to_string(i));
    };
    for (int g = 0; g < 3; ++g) {
        lists.available.push_back(lists.tray[std::size_t(g)]);
        for (int i = 0; i < perGroup; ++i)
            lists.available.push_back(mix(g, i));
    }
    lists.available.push_back(lists.tray[0]);
    const int rest = 1000 - int(lists.available.size()) - 1;
    for (int i = 0; i < rest; ++i)
        lists.available.push_back(mix(3, i));
    lists.available.push_back(lists.tray[1]);
    lists.display = [](const std::string& name) { return name; };
    CVxRibbonElement combo;
    combo.kind = RibbonKind::Combo;
    combo.twoLevel = true;
    for (auto _ : state) {
        FillMaterialCombos(combo, lists);
        benchmark::DoNotOptimize(combo.groups.data());
    }
    state.counters["entries"] = double(lists.available.size());
    state.counters["groups"] = double(combo.groups.size());
}
BENCHMARK(Grouping)->Unit(benchmark::kMicrosecond);

} // namespace vx_ribbon_bench

BENCHMARK_MAIN();
