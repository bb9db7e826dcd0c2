/*
 * Fills a table of libsndfile function pointers from a library opened at run time. One function
 * loads the name it is given, anew at each call; the other calls it once with the program's
 * configured name and keeps the result, error included, in a static.
 */
#include "suivi/bibliotheque_sndfile.h"

#include "commun/bibliotheque_chargee.h"

namespace tarvenn::suivi {

std::expected<FonctionsSndfile, std::string> charger_sndfile(const char* bibliotheque) {
    return commun::charger_bibliotheque<FonctionsSndfile>(bibliotheque,
                                                          [](FonctionsSndfile& f, commun::Liaison& l) {
                                                              l(f.open, "sf_open");
                                                              l(f.close, "sf_close");
                                                              l(f.readf_short, "sf_readf_short");
                                                              l(f.seek, "sf_seek");
                                                          });
}

const std::expected<FonctionsSndfile, std::string>& fonctions_sndfile() {
    static const auto fonctions = charger_sndfile(TARVENN_BIBLIOTHEQUE_SNDFILE);
    return fonctions;
}

}  // namespace tarvenn::suivi
