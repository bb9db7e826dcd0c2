// libcurl taken at its first use (a request, a URL parse) rather than linked: the functions the program
// calls, found once in the library, which is initialised then. Only curl's headers (types, constants) are
// compiled in.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace tarvenn::commun {

struct FonctionsCurl {
    decltype(&curl_free) liberer;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;    // variadic, as in the library
    decltype(&curl_easy_getinfo) easy_getinfo;  // variadic, as in the library
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_version_info) version_info;
};

// The program's libcurl, loaded and initialised once by whichever thread asks first; the same answer after.
// The error is the loader's text.
const std::expected<FonctionsCurl, std::string>& fonctions_curl();

// libcurl loaded from `bibliotheque` (a run-time name or a path) and initialised, anew at each call.
std::expected<FonctionsCurl, std::string> charger_curl(const char* bibliotheque);

}  // namespace tarvenn::commun
