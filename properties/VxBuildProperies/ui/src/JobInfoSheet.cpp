/*
 * Turns a plain JobInfoView into a property sheet with one tray page followed by a page for each
 * model. The tray texts are prepared first, the model loop then counts hollow models, and the tray
 * page's OnInitDialog finally copies texts and counts into its labels. Values that are zero or
 * missing leave the page's default text in place.
 */
#include "VxBuildProperiesUi/JobInfoSheet.h"

#include "platform/Format.h"

namespace {

// Milligrams to grams with 0.05 added before the rounding by "%.1f": 1010 mg becomes 1.06 and
// prints as 1.1.
QString Grams(float mg) {
    return QString::fromStdString(platform::format::Format("%.1f", double(mg / 1000 + 0.05f)));
}

QString OneDecimal(float v) {
    return QString::fromStdString(platform::format::Format("%.1f", double(v)));
}

} // namespace

JobInfoSheet::JobInfoSheet(const JobInfoView& view)
    : tray(std::make_unique<CTrayProp>()),
      sheet(std::make_unique<CPropPropSheet>("Job Information")) {
    if (view.consumption1Mg > 0)
        tray->m_sModel = Grams(view.consumption1Mg);
    // A second material takes the main slot and moves the first one to m_sModel2, the upper row of
    // the tray page.
    if (view.consumption2Mg > 0) {
        tray->m_sModel2 = tray->m_sModel;
        tray->m_sModel = Grams(view.consumption2Mg);
    }
    if (view.supportMg > 0)
        tray->m_sSupport = Grams(view.supportMg);
    // Whole hours and the remaining minutes, seconds dropped: 5430 s gives 01:30.
    if (view.buildSeconds > 0)
        tray->m_sTime = QString::fromStdString(platform::format::Format(
            "%2.2d:%2.2d", view.buildSeconds / 3600, view.buildSeconds % 3600 / 60));
    if (view.cubeX > 0)
        tray->m_sCubeX = OneDecimal(view.cubeX);
    if (view.cubeY > 0)
        tray->m_sCubeY = OneDecimal(view.cubeY);
    if (view.cubeZ > 0)
        tray->m_sCubeZ = OneDecimal(view.cubeZ);
    if (view.failure && *view.failure)
        tray->m_sFailure = QString::fromLocal8Bit(view.failure);
    if (view.trayNote && *view.trayNote)
        tray->m_sCount = QString::fromLocal8Bit(view.trayNote);
    sheet->AddPage(tray.get());
    // The array is tested as well, so a count without an array adds no pages.
    for (int i = 0; i < view.modelCount && view.models; ++i) {
        const ModelProp& record = view.models[i];
        if (record.Var.doHollow)
            ++hollowCount;
        models.push_back(std::make_unique<CModelProp>(&record));
        sheet->AddPage(models.back().get(),
                       QString::fromStdString(platform::format::Format("Model %d", i)));
    }
    std::vector<std::string> resins;
    for (int i = 0; i < view.trayResinCount && view.trayResins; ++i)
        resins.emplace_back(view.trayResins[i] ? view.trayResins[i] : "");
    // Has to come last: it needs the final hollowCount and the texts set above.
    tray->OnInitDialog(view.modelCount, hollowCount, view.multiMaterial != 0, resins,
                       view.printerType);
}
