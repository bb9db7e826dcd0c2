/*
 * Fills a table of libcurl's functions by name, then runs the library's global initialisation
 * before handing the table out. A single missing function makes the whole load fail, so a caller
 * that gets a table can use each of its entries.
 */
#include "commun/bibliotheque_curl.h"

#include "commun/bibliotheque_chargee.h"

namespace tarvenn::commun {

std::expected<FonctionsCurl, std::string> charger_curl(const char* bibliotheque) {
    using Init = decltype(&curl_global_init);
    // Keeps curl_global_init beside the table returned, so that it is called here and not offered
    // to callers.
    struct Table {
        Init global_init;
        FonctionsCurl f;
    };
    // The type of each pointer comes from curl's header, but the name is a plain string: a new
    // function needs both its field and its line here, or the field stays null.
    auto t = charger_bibliotheque<Table>(bibliotheque, [](Table& t, Liaison& l) {
        l(t.global_init, "curl_global_init");
        auto& f = t.f;
        l(f.liberer, "curl_free");
        l(f.url, "curl_url");
        l(f.url_set, "curl_url_set");
        l(f.url_get, "curl_url_get");
        l(f.url_cleanup, "curl_url_cleanup");
        l(f.easy_init, "curl_easy_init");
        l(f.easy_setopt, "curl_easy_setopt");
        l(f.easy_getinfo, "curl_easy_getinfo");
        l(f.easy_strerror, "curl_easy_strerror");
        l(f.easy_cleanup, "curl_easy_cleanup");
        l(f.slist_append, "curl_slist_append");
        l(f.slist_free_all, "curl_slist_free_all");
        l(f.multi_init, "curl_multi_init");
        l(f.multi_cleanup, "curl_multi_cleanup");
        l(f.multi_add_handle, "curl_multi_add_handle");
        l(f.multi_remove_handle, "curl_multi_remove_handle");
        l(f.multi_perform, "curl_multi_perform");
        l(f.multi_info_read, "curl_multi_info_read");
        l(f.multi_poll, "curl_multi_poll");
        l(f.multi_wakeup, "curl_multi_wakeup");
        l(f.version_info, "curl_version_info");
    });
    if (!t) return std::unexpected(std::move(t.error()));
    // Counted by the library: a second load of the same library only adds one to its count.
    if (const CURLcode code = t->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return std::unexpected(std::string("initialisation de libcurl impossible (") +
                               t->f.easy_strerror(code) + ")");
    return t->f;
}

const std::expected<FonctionsCurl, std::string>& fonctions_curl() {
    // An error is kept like a success, so a failed load is not tried again.
    static const auto fonctions = charger_curl(TARVENN_BIBLIOTHEQUE_CURL);
    return fonctions;
}

}  // namespace tarvenn::commun
