// Identifiers placed in the service's paths and queries: each is percent-encoded (unreserved characters
// kept), so that an identifier that came from elsewhere can neither leave its segment nor add a member to
// the query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::e2e {

// The ids as one query value: each encoded, joined by a literal ",".
std::string liste_requete(const std::vector<std::string>& ids);
// One path segment; none for an empty id, "." or "..", or one holding a control character.
std::optional<std::string> segment_chemin(std::string_view id);

}  // namespace tarvenn::e2e
