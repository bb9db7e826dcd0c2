// The recording upload task: attempts, outcomes and the purge.
#include "dorsaline/televersement.h"

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "commun/json_analyse.h"
#include "commun/url.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/lecture_json_relais.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/runtime.h"
#include "suivi/enregistrement.h"

namespace tarvenn::dorsaline {
namespace {

using namespace asio::experimental::awaitable_operators;
using Genre = IssueTeleversement::Genre;
using commun::Json;

// Rounds towards minus infinity, where plain division would round towards zero: 1,999 ms gives 1,
// -1 ms gives -1 and -1,001 ms gives -2.
int64_t secondes_de_ms(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Tells whether a failure may pass by itself: no status at all (the transport failed), 401, 429 or
// 500 and above. A 409 is not in the set because its meaning depends on the request, so each
// caller adds it.
bool passager(std::optional<uint16_t> statut) {
    return !statut || *statut == 401 || *statut == 429 || *statut >= 500;
}

// The size announced here is the entry's own, the same value that later bounds the chunk offsets.
Json corps_ouverture(const Televersement& t) {
    Json o = Json::object();
    o["empreinte"] = t.empreinte;
    o["idAppel"] = t.id_appel;
    o["nomFichier"] = t.nom_fichier;
    o["taille"] = t.taille;
    return o;
}

// Reads the byte count that decides where the next chunk starts. A negative, fractional or textual
// "recu" gives none, and the caller then ends the attempt, having no position to go on from.
std::optional<uint64_t> recu_du_morceau(std::string_view corps) {
    auto v = commun::analyser_json_strict(corps);
    if (!v || !v->is_object()) return std::nullopt;
    const auto* recu = lecture::membre(*v, "recu");
    if (!recu || !recu->is_number_unsigned()) return std::nullopt;
    return recu->get<uint64_t>();
}

// Changes the first entry of the call, then saves the queue.
template <class F>
void modifier_entree(coeur::Coeur& c, const std::string& id, F modification) {
    // Locals are destroyed in reverse order, so declaring this before the lock makes it outlive
    // the lock. Swapping the two lines would let go of the save with the queue still locked.
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
    auto lien = lien_dorsaline(c).verrouiller();
    auto it = std::find_if(lien->televersements.begin(), lien->televersements.end(),
                           [&](const Televersement& t) { return t.id_appel == id; });
    // The queue is unlocked during an upload, so the entry may be gone by now; nothing is changed
    // or saved then.
    if (it == lien->televersements.end()) return;
    modification(*it);
    sauvegarde = ecrire_televersements(c, lien->televersements);
}

// The two failures are kept apart because only `non_descelle` marks the history line as an error.
// A missing key counts as `non_descelle` too.
enum class Lecture { lu, illisible, non_descelle };
struct Contenu {
    Lecture etat = Lecture::illisible;
    std::string octets;
};

// The file is read before the key is looked at, so an unreadable file is reported as `illisible`
// even when there is no key.
Contenu charger_contenu(const std::string& chemin, const std::optional<CleScellement>& cle) {
    auto octets = coffre::charger_fichier_entier(chemin);
    if (!octets) return {Lecture::illisible, {}};
    if (!cle) return {Lecture::non_descelle, {}};
    auto clair = ouvrir_fichier_scelle(*cle, *octets);
    if (!clair) return {Lecture::non_descelle, {}};
    return {Lecture::lu, std::string(clair->begin(), clair->end())};
}

// Takes one due entry through reading, sending and bookkeeping. `entree` is a copy taken when the
// pass began; results go back to the queue by call id through `modifier_entree` or
// `retirer_televersement`, which search for the entry again under the lock.
asio::awaitable<void> traiter_entree(coeur::CoeurPartage c, ConnexionRelais connexion, Televersement entree) {
    std::optional<CleScellement> cle;
    if (auto fichier = coeur::fichier_scelle(*c, c->fichier_televersements)) cle = fichier->cle;
    const std::string chemin = entree.fichier;
    Contenu contenu;
    if (c->runtime) {
        // Captures copies, so the read depends on nothing in this coroutine's frame.
        auto lecture = [chemin, cle] { return charger_contenu(chemin, cle); };
        auto tache = c->runtime->bloquant(lecture);
        contenu = co_await std::move(tache);
    } else {
        contenu = charger_contenu(chemin, cle);
    }
    if (contenu.etat != Lecture::lu) {
        // A file that cannot be read leaves the history line as it is; only one that no longer unseals marks
        // the recording as lost.
        retirer_televersement(*c, entree.id_appel, false);
        if (contenu.etat == Lecture::non_descelle)
            coeur::marquer_enregistrement_historique(*c, entree.id_appel, EtatEnregistrement::erreur);
        co_return;
    }
    IssueTeleversement issue;
    // The chunk loop cuts `contenu` with offsets bounded by `entree.taille`, so the two sizes must
    // agree before anything is sent. A mismatch or an oversized file ends as a failure without a
    // single request.
    if (contenu.octets.size() != entree.taille || contenu.octets.size() > suivi::taille_flac_max) {
        issue.genre = Genre::echec;
    } else {
        auto envoi = envoyer_enregistrement(connexion, entree, contenu.octets);
        issue = co_await std::move(envoi);
    }
    const std::string& id = entree.id_appel;
    switch (issue.genre) {
        case Genre::succes: {
            bool supprimer = issue.supprimer_local;
            // Either side can ask for removal: the user's setting is consulted only when the
            // server did not already allow it, and it wins over a server that says to keep the
            // file.
            if (!supprimer) supprimer = coeur::copie_reglages(*c).supprimer_apres_envoi;
            retirer_televersement(*c, id, supprimer);
            coeur::marquer_enregistrement_historique(*c, id, EtatEnregistrement::televerse);
            break;
        }
        case Genre::reessai: {
            // Read after the attempt, so the wait runs from its end and a long upload does not use
            // up its own back-off.
            const int64_t maintenant = secondes_de_ms(c->maintenant());
            modifier_entree(*c, id, [&](Televersement& t) {
                // Counted before the wait is computed, as `attente_televersement` expects, and
                // held at the maximum so that it cannot wrap to 0 and bring back the shortest
                // wait.
                if (t.tentatives < std::numeric_limits<uint32_t>::max()) ++t.tentatives;
                if (issue.id_serveur) t.id_serveur = issue.id_serveur;
                t.prochain_essai = maintenant + attente_televersement(t.tentatives);
            });
            break;
        }
        case Genre::echec:
            // The entry stays queued but is no longer due, since a pass takes accepted entries
            // only. The purge removes it and its file once it is over 30 days old, which can
            // happen at the end of this same pass.
            modifier_entree(*c, id, [](Televersement& t) { t.accepte = false; });
            coeur::marquer_enregistrement_historique(*c, id, EtatEnregistrement::local);
            break;
    }
}

}  // namespace

// One member that its reader refuses rejects the whole answer, and the attempt then ends as a
// failure rather than a retry.
std::optional<OuvertureEnregistrement> lire_ouverture(std::string_view corps) {
    auto v = commun::analyser_json_strict(corps);
    if (!v || !v->is_object()) return std::nullopt;
    OuvertureEnregistrement o;
    std::optional<std::string> statut;
    std::optional<uint64_t> recu;
    if (!lecture::texte(*v, "id", o.id) || !lecture::texte(*v, "statut", statut) ||
        !lecture::entier_non_signe(*v, "recu", recu) ||
        !lecture::entier_non_signe(*v, "morceauMax", o.morceau_max) || !lecture::booleen(*v, "deja", o.deja))
        return std::nullopt;
    // Absent and null both leave the choice open for the caller to default; any other non-boolean
    // rejects the answer.
    if (const auto* s = lecture::membre(*v, "supprimerLocal"); s && !s->is_null()) {
        if (!s->is_boolean()) return std::nullopt;
        o.supprimer_local = s->get<bool>();
    }
    // Without a status the upload simply goes on, as only "TERMINE" is compared; without a count
    // it starts from byte 0.
    o.statut = statut.value_or("");
    o.recu = recu.value_or(0);
    return o;
}

// The lower bound also keeps a served 0 from producing empty chunks: 0 gives 65,536 and 10,000,000
// gives 4,194,304.
uint64_t taille_morceau(std::optional<uint64_t> morceau_max_serveur) {
    if (!morceau_max_serveur) return morceau_max;
    return std::clamp(*morceau_max_serveur, morceau_min, morceau_max);
}

// Doubles from 5 s, then clamps: 2 failures give 20, raised to 30; 3 give 40; 6 give 320; 7 give
// 640, lowered to 600. Capping the shift at 7 keeps a large count from shifting out of range.
int64_t attente_televersement(uint32_t tentatives) {
    return std::clamp<int64_t>(int64_t{5} << std::min<uint32_t>(tentatives, 7), 30, 600);
}

// Each turn of the outer loop is one opening, the chunks still lacking, then the finish. The
// server's count sets the position throughout, so an upload cut short resumes where the server
// stands. The queue is not touched here; the caller applies the returned outcome.
asio::awaitable<IssueTeleversement> envoyer_enregistrement(ConnexionRelais connexion, Televersement entree,
                                                           std::string contenu) {
    IssueTeleversement issue;
    issue.id_serveur = entree.id_serveur;
    const uint64_t taille = entree.taille;
    const std::string ouverture = corps_ouverture(entree).dump();
    for (uint32_t ouvertures = 0;;) {
        // Reached only after the finish was answered 422 on both openings; the entry then fails
        // instead of being retried.
        if (ouvertures == ouvertures_max) co_return IssueTeleversement{Genre::echec, false, issue.id_serveur};
        ++ouvertures;
        RequeteRelais requete{"POST", "/enregistrements", ouverture, false};
        auto copie = connexion;
        auto envoi = requete_signee_relais(copie, requete);
        auto reponse = co_await std::move(envoi);
        if (!reponse) co_return IssueTeleversement{Genre::reessai, false, issue.id_serveur};
        if (auto v = verifier_reponse_relais(*reponse); !v)
            co_return IssueTeleversement{
                passager(v.error().statut) || v.error().statut == 409 ? Genre::reessai : Genre::echec, false,
                issue.id_serveur};
        auto lue = lire_ouverture(reponse->corps);
        if (!lue) co_return IssueTeleversement{Genre::echec, false, issue.id_serveur};
        // Checked before the id, because a recording the server already holds in full needs no
        // further request. Silence about the local file means it may be removed.
        if (lue->statut == "TERMINE")
            co_return IssueTeleversement{Genre::succes, lue->supprimer_local.value_or(true),
                                         issue.id_serveur};
        if (!lue->id) co_return IssueTeleversement{Genre::reessai, false, issue.id_serveur};
        issue.id_serveur = lue->id;
        const std::string id = commun::encoder_composant_url(*lue->id);
        const uint64_t morceau = taille_morceau(lue->morceau_max);
        // Held to the local size, so a larger count skips the chunks and goes straight to the
        // finish.
        uint64_t position = std::min(taille, lue->recu);
        // The counter includes turns that only realign after a 409, so a server whose count never
        // advances cannot keep the loop running. At the smallest chunk size, 10,000 turns still
        // cover 655,360,000 bytes.
        for (uint32_t compteur = 0; position < taille;) {
            if (++compteur > morceaux_max)
                co_return IssueTeleversement{Genre::reessai, false, issue.id_serveur};
            // With 10,000,000 bytes and chunks of 4,194,304, the chunks start at 0, 4,194,304 and
            // 8,388,608, the last holding 1,611,392 bytes.
            const uint64_t fin = std::min(taille, position + morceau);
            RequeteRelais envoi_morceau{"PUT", fmt::format("/enregistrements/{}?debut={}", id, position),
                                        contenu.substr(position, fin - position), true};
            auto copie_morceau = connexion;
            auto envoi_m = requete_signee_relais(copie_morceau, envoi_morceau);
            auto r = co_await std::move(envoi_m);
            if (!r) co_return IssueTeleversement{Genre::reessai, false, issue.id_serveur};
            if (auto v = verifier_reponse_relais(*r); !v) {
                const auto& e = v.error();
                // A 409 carrying a count means the two sides disagree on the offset: the server's
                // is adopted, forwards or backwards. Without a count there is nothing to realign
                // on, and the entry is retried later.
                if (e.statut == 409 && e.recu) {
                    position = std::min(taille, *e.recu);
                    continue;
                }
                co_return IssueTeleversement{
                    passager(e.statut) || e.statut == 409 ? Genre::reessai : Genre::echec, false,
                    issue.id_serveur};
            }
            auto recu = recu_du_morceau(r->corps);
            if (!recu) co_return IssueTeleversement{Genre::echec, false, issue.id_serveur};
            // Follows the server's count rather than `fin`, so a chunk taken only in part is
            // continued from its first lacking byte.
            position = std::min(taille, *recu);
        }
        auto copie_fin = connexion;
        const std::string chemin_fin = fmt::format("/enregistrements/{}/terminer", id);
        const Json corps_fin = Json::object();
        const std::string methode_fin = "POST";
        auto fin = envoyer_json_relais(copie_fin, methode_fin, chemin_fin, corps_fin);
        auto termine = co_await std::move(fin);
        if (termine) {
            // Only an explicit false keeps the file; an absent member, a null or another type
            // allows removal.
            const auto* s = termine->is_object() ? lecture::membre(*termine, "supprimerLocal") : nullptr;
            const bool garder = s && s->is_boolean() && !s->get<bool>();
            co_return IssueTeleversement{Genre::succes, !garder, issue.id_serveur};
        }
        const auto& e = termine.error();
        // Goes back to a new opening, whose count tells what to send again.
        if (e.statut == 422) continue;
        co_return IssueTeleversement{passager(e.statut) || e.statut == 409 ? Genre::reessai : Genre::echec,
                                     false, issue.id_serveur};
    }
}

// The path is copied under the lock and the file deleted after it, so disk work does not hold up
// the queue. When the entry is already gone, the file is left alone.
void retirer_televersement(coeur::Coeur& c, std::string_view id_appel, bool supprimer_fichier) {
    std::optional<std::string> fichier;
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto lien = lien_dorsaline(c).verrouiller();
        auto it = std::find_if(lien->televersements.begin(), lien->televersements.end(),
                               [&](const Televersement& t) { return t.id_appel == id_appel; });
        if (it == lien->televersements.end()) return;
        if (supprimer_fichier) fichier = it->fichier;
        lien->televersements.erase(it);
        sauvegarde = ecrire_televersements(c, lien->televersements);
    }
    if (fichier) {
        std::error_code ec;
        std::filesystem::remove(*fichier, ec);
    }
}

asio::awaitable<void> passe_televersements(coeur::CoeurPartage c, ClientRelais client) {
    auto connexion = connexion_courante(*c, client);
    if (!connexion) co_return;
    // Copies, because the uploads suspend and the queue's lock must not be held across them.
    std::vector<Televersement> dues;
    {
        const int64_t maintenant = secondes_de_ms(c->maintenant());
        auto lien = lien_dorsaline(*c).verrouiller();
        for (const auto& t : lien->televersements)
            if (t.accepte && t.prochain_essai <= maintenant) dues.push_back(t);
    }
    for (auto& entree : dues) {
        // One entry at a time: the next starts only when this one's outcome has been recorded.
        auto tache = traiter_entree(c, *connexion, entree);
        co_await std::move(tache);
    }
    // The old entries never accepted leave the queue, and the pass shows in one publication; their files go
    // once the lock is released.
    const int64_t limite = secondes_de_ms(c->maintenant()) - duree_garde_non_acceptes_s;
    coffre::EcrivainDiffere::Depart sauvegarde;  // started once the link's lock is released
    const auto fichiers = coeur::modifier_et_publier(*c, lien_dorsaline(*c), [&](LienDorsaline& lien) {
        std::vector<std::filesystem::path> fichiers;
        const auto retires = std::erase_if(lien.televersements, [&](const Televersement& t) {
            // Accepted entries stay whatever their age, and one exactly 30 days old is still kept.
            if (t.accepte || t.cree_le >= limite) return false;
            fichiers.emplace_back(t.fichier);
            return true;
        });
        if (retires > 0) sauvegarde = ecrire_televersements(*c, lien.televersements);
        return fichiers;
    });
    // Launched explicitly so that the save starts before the files are deleted, not at the end of
    // the function.
    sauvegarde.lancer();
    for (const auto& fichier : fichiers) {
        std::error_code ec;
        std::filesystem::remove(fichier, ec);
    }
}

asio::awaitable<void> televerser_enregistrements(coeur::CoeurPartage c, ClientRelais client) {
    for (;;) {
        auto sommeil = c->horloge->dormir(std::chrono::seconds(30));
        auto reveil = c->reveil_televersements.attendre();
        // The first to finish cancels the other. A wait comes before the first pass too, and a due
        // time is noticed only at the next wake-up, so a back-off of 40 s may last until the
        // second 30 s sleep ends.
        co_await (std::move(sommeil) || std::move(reveil));
        // Cancelling the task itself also ends the wait; without this test another pass could
        // start during shutdown.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
        auto passe = passe_televersements(c, client);
        co_await std::move(passe);
    }
}

}  // namespace tarvenn::dorsaline
