#pragma once
// libcurl, opened on first use. With it come two dozen libraries (TLS,
// Kerberos, LDAP, SSH...) whose loading every program start would pay
// several milliseconds for, while most runs never send mail or fetch a page.
#include <curl/curl.h>

#include <string>

namespace platform::curl {

// The entries our mail and downloads call, under libcurl's own signatures.
struct Api {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// The library, opened and set up (curl_global_init) once for the process;
// null when it cannot be, with `error` (when given) saying why.
const Api* Load(std::string* error = nullptr);

} // namespace platform::curl
