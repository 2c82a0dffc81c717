/*
 * Forwards calls to a dialog library that is bound at run time, so a program can start and run
 * without it. Every wrapper asks Find for its entry by name, which goes through FindExport and
 * Library to dlopen and dlsym, and then either calls the entry or returns its neutral result. No
 * handle or pointer is cached here; the loader keeps the library resident, so repeated loads yield
 * the same instance.
 */
#include "VxProperiesLink/VxProperiesLink.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace vxproperies_link {

namespace {

// Asks the loader which file holds FindExport, an address inside this link library, and cuts the
// name at the last slash: "/opt/app/libLink.so" gives "/opt/app". An empty result means the folder
// is unknown, and Library then skips that step.
std::string OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&FindExport), &info) || !info.dli_fname)
        return {};
    const std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

// Loaded at every call and never closed: what the library made (its
// dialogs' owners, the scene sinks it left on documents) may outlive a call.
void* Library() {
    // A set, non-empty variable is final: if the library cannot be loaded from that folder, the
    // result is null and the other places are not tried. RTLD_NOW makes unresolved symbols fail
    // here, as a null handle, rather than later inside a dialog call.
    if (const char* dir = std::getenv("VARNO_VXPROPERIES_DIR"); dir && *dir)
        return ::dlopen((std::string(dir) + "/" + kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string folder = OwnFolder();
    if (!folder.empty())
        if (void* beside = ::dlopen((folder + "/" + kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL))
            return beside;
    // A bare name without a slash makes the loader use its own search path.
    return ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
}

// F must match the entry's declaration in VxProperies.h exactly. The lookup goes by name alone, so
// neither compiler nor loader notices a wrong signature; change both together.
template <typename F> F* Find(const char* name) {
    return reinterpret_cast<F*>(FindExport(name));
}

} // namespace

void* FindExport(const char* name) {
    void* library = Library();
    // The null test matters: on Linux a null handle is RTLD_DEFAULT, and dlsym would then search
    // the whole program for the name.
    return library ? ::dlsym(library, name) : nullptr;
}

void CallSetAppMainWnd(void* window) {
    if (auto* f = Find<void(void*)>("SetAppMainWnd"))
        f(window);
}

void CallSetMainWnd(void* window) {
    if (auto* f = Find<void(void*)>("SetMainWnd"))
        f(window);
}

void CallSetSceneDocument(CDocument* document) {
    if (auto* f = Find<void(CDocument*)>("SetSceneDocument"))
        f(document);
}

void CallSetLocal() {
    if (auto* f = Find<void()>("SetLocal"))
        f();
}

void CallCreateMatrixEvents() {
    if (auto* f = Find<void()>("CreateMatrixEvents"))
        f();
}

void CallDeleteMatrixEvents() {
    if (auto* f = Find<void()>("DeleteMatrixEvents"))
        f();
}

void CallOnSelChanged() {
    if (auto* f = Find<void()>("OnSelChanged"))
        f();
}

int CallBuildPropModal(int materialChanged) {
    auto* f = Find<int(int)>("BuildPropModal");
    return f ? f(materialChanged) : 0;
}

int CallSaveBuildPolicy(int ask, int noRatio, void* window, int jobType) {
    auto* f = Find<int(int, int, void*, int)>("SaveBuildPolicy");
    // A proposed type of 3 comes back as 3; a negative one, meaning no proposal, becomes 255, the
    // same value as a cancelled dialog.
    if (!f)
        return jobType >= 0 ? jobType : 255;
    return f(ask, noRatio, window, jobType);
}

int CallChoseDJJobType(int ask, int noRatio, void* window) {
    auto* f = Find<int(int, int, void*)>("ChoseDJJobType");
    // 0 is a valid job type here (high quality), so the fallback has to be 255.
    return f ? f(ask, noRatio, window) : 255;
}

int CallDefaultPropModal(MainFrame_Var* record) {
    auto* f = Find<int(MainFrame_Var*)>("DefaultPropModal");
    return f ? f(record) : 0;
}

int CallModelAccModal(const std::vector<std::string>* materials) {
    // A C++ vector crosses the library boundary, so both sides must be built with the same
    // standard library layout.
    auto* f = Find<int(const std::vector<std::string>*)>("ModelAccModal");
    return f ? f(materials) : 0;
}

int CallShowAdvansedProp() {
    auto* f = Find<int()>("ShowAdvansedProp");
    return f ? f() : 0;
}

int CallShowCoatProp(const char* material) {
    auto* f = Find<int(const char*)>("ShowCoatProp");
    return f ? f(material) : 0;
}

int CallShowRelativeDlg() {
    auto* f = Find<int()>("ShowRelativeDlg");
    return f ? f() : 0;
}

int CallSetStyle(int style) {
    auto* f = Find<int(int)>("SetStyle");
    return f ? f(style) : 0;
}

int CallShowPropModal() {
    auto* f = Find<int()>("ShowPropModal");
    return f ? f() : 0;
}

int CallGetMachineAddr() {
    auto* f = Find<int()>("GetMachineAddr");
    return f ? f() : 0;
}

int CallSetMashineType() {
    auto* f = Find<int()>("SetMashineType");
    return f ? f() : 0;
}

int CallGetJQAddr(char* buffer, int size) {
    auto* f = Find<int(char*, int)>("GetJQAddr");
    // The 0 reads as cancelled, and the caller's address text stays valid because nothing is
    // written.
    return f ? f(buffer, size) : 0;
}

int CallBuildJQPropModal() {
    auto* f = Find<int()>("BuildJQPropModal");
    return f ? f() : 0;
}

int CallDirectprintingpluginDialog() {
    auto* f = Find<int()>("DirectprintingpluginDialog");
    return f ? f() : 0;
}

void CallHelpDialogJQ() {
    if (auto* f = Find<void()>("HelpDialogJQ"))
        f();
}

uint32_t CallGetResinDesc(const char* material, char* description, int size) {
    auto* f = Find<uint32_t(const char*, char*, int)>("GetResinDesc");
    if (f)
        return f(material, description, size);
    // Ends the text at once so the caller never reads a stale buffer; a null or zero-sized one is
    // left alone.
    if (description && size > 0)
        description[0] = '\0';
    return 0;
}

int CallGetAvailableResinsList(std::vector<std::string>* out, int moreThanTwo) {
    auto* f = Find<int(std::vector<std::string>*, int)>("GetAvailableResinsList");
    if (f)
        return f(out, moreThanTwo);
    // Drops what the caller had in the list, so that it agrees with the count of 0.
    if (out)
        out->clear();
    return 0;
}

int CallGetBuildCube(float* x, float* y, float* z) {
    auto* f = Find<int(float*, float*, float*)>("GetBuildCube");
    if (f)
        return f(x, y, z);
    // Each output is checked on its own, so a caller may pass null for a dimension it does not
    // want.
    for (float* v : {x, y, z})
        if (v)
            *v = 0;
    return 0;
}

} // namespace vxproperies_link
