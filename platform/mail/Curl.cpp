/*
 * Binds libcurl at run time and hands out a table of its functions. Load runs Open once through a
 * function-local static; Open loads the library, fills the table through Entry and sets curl up.
 * Success and failure are both kept, so a failed load is not tried again in the same process.
 */
#include "platform/Curl.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::curl {
namespace {

struct Loaded {
    Api api{};
    std::string error;
    bool ok = false;
};

// F is deduced from the table's field, which therefore must have the function's real signature.
template <typename F> bool Entry(void* library, const char* name, F& into, std::string& error) {
    into = reinterpret_cast<F>(::dlsym(library, name));
    if (!into)
        error = std::string("libcurl has no ") + name;
    return into != nullptr;
}

Loaded Open() {
    Loaded l;
    // Never closed: the process keeps the library once it has used it.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        l.error = std::string("libcurl cannot be loaded: ") + (why ? why : "unknown reason");
        return l;
    }
    Api& a = l.api;
    // The chain stops at the first missing function, so error names that one.
    l.ok = Entry(library, "curl_global_init", a.global_init, l.error) &&
           Entry(library, "curl_easy_init", a.easy_init, l.error) &&
           Entry(library, "curl_easy_setopt", a.easy_setopt, l.error) &&
           Entry(library, "curl_easy_perform", a.easy_perform, l.error) &&
           Entry(library, "curl_easy_getinfo", a.easy_getinfo, l.error) &&
           Entry(library, "curl_easy_cleanup", a.easy_cleanup, l.error) &&
           Entry(library, "curl_easy_strerror", a.easy_strerror, l.error) &&
           Entry(library, "curl_slist_append", a.slist_append, l.error) &&
           Entry(library, "curl_slist_free_all", a.slist_free_all, l.error);
    if (l.ok && a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        l.ok = false;
        l.error = "libcurl cannot be set up";
    }
    return l;
}

} // namespace

const Api* Load(std::string* error) {
    static const Loaded loaded = Open();
    if (!loaded.ok && error)
        *error = loaded.error;
    // Points into the static, so callers must not free it.
    return loaded.ok ? &loaded.api : nullptr;
}

} // namespace platform::curl
