// Store items on the session keyring through the Secret Service: generic secrets with exactly the attributes
// {service: "Tarvenn Phone", account: item name}, without a schema attribute.
#pragma once

#include <memory>

#include "coffre/magasin_elements.h"

namespace tarvenn::coffre {

std::unique_ptr<MagasinElements> creer_magasin_secret_service();

}  // namespace tarvenn::coffre
