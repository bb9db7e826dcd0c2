// MLSMessage (RFC 9420 §6): the outer envelope naming the protocol version and wire format of
// a public or private message, Welcome, GroupInfo or KeyPackage.
#pragma once

#include <variant>

#include "mls/bienvenue.h"

namespace tarvenn::mls {

struct MessageMls {
    std::variant<MessagePublic, MessagePrive, Bienvenue, InfoGroupe, PaquetCles> corps;
    FormatFil format() const { return static_cast<FormatFil>(corps.index() + 1); }
    bool operator==(const MessageMls&) const = default;
};

// Only version mls10 is read.
void lire(Lecteur& l, MessageMls& v);
void ecrire(Ecrivain& e, const MessageMls& v);

}  // namespace tarvenn::mls
