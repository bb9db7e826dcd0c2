// The account module's station road through the phone API: the link's base, the station's own headers, and
// requests sent with the phone API's client (https only, no redirect).
#pragma once

#include "compte/etat_compte.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

class RoutePosteStandard final : public compte::RoutePoste {
  public:
    explicit RoutePosteStandard(ClientStandardPartage client) : client_(std::move(client)) {}

    std::optional<std::string> base_lien() override;
    std::optional<std::vector<std::pair<std::string, std::string>>> entetes() override;
    asio::awaitable<std::expected<execution::http::ReponseHttp, std::string>> envoyer(
        execution::http::RequeteHttp requete) override;

  private:
    ClientStandardPartage client_;
};

}  // namespace tarvenn::standard
