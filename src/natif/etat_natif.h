// The application state that holds the native services, the position-sharing state and the pending deep-link
// slot; every native command reaches the services through it.
#pragma once

#include "cadre/etats.h"
#include "natif/services_natifs.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvenn::natif {

inline constexpr const char* texte_services_indisponibles = "Services du téléphone indisponibles.";

// The running position sharing: bumped by every start and stop; the end instant (UTC milliseconds) while one
// runs.
struct PartagePosition {
    std::mutex verrou;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> jusqua_ms;
};

// A token link waiting for the interface to ask for it.
struct LienRecu {
    std::string genre;
    std::string jeton;
};

struct LienEnAttente {
    std::mutex verrou;
    std::optional<LienRecu> lien;
};

struct EtatNatif {
    explicit EtatNatif(std::shared_ptr<ServicesNatifs> s) : services(std::move(s)) {}

    const std::shared_ptr<ServicesNatifs> services;
    PartagePosition partage_position;
    LienEnAttente lien_en_attente;
};

// A new handle on the services, or "Services du téléphone indisponibles." when no EtatNatif was placed.
std::expected<std::shared_ptr<ServicesNatifs>, std::string> services_natifs(
    const cadre::EtatsApplication& etats);

}  // namespace tarvenn::natif
