/*
 * Reads and writes the envelope around each message: a 16-bit version, a 16-bit format code, then
 * the body that the code selects.
 */
#include "mls/message.h"

namespace tarvenn::mls {

namespace {

// The body is stored even if reading it failed, so the caller must check the reader before using
// v.
template <class T>
void lire_corps(Lecteur& l, MessageMls& v) {
    T corps{};
    lire(l, corps);
    v.corps = std::move(corps);
}

}  // namespace

void lire(Lecteur& l, MessageMls& v) {
    if (l.u16() != version_mls10) {
        l.echouer(Erreur::NonPrisEnCharge);
        return;
    }
    switch (l.u16()) {
        case 1:
            lire_corps<MessagePublic>(l, v);
            break;
        case 2:
            lire_corps<MessagePrive>(l, v);
            break;
        case 3:
            lire_corps<Bienvenue>(l, v);
            break;
        case 4:
            lire_corps<InfoGroupe>(l, v);
            break;
        case 5:
            lire_corps<PaquetCles>(l, v);
            break;
        default:
            // No body is stored for an unknown code; v keeps what it held, and the reader carries
            // the error.
            l.echouer(Erreur::Encodage);
    }
}

void ecrire(Ecrivain& e, const MessageMls& v) {
    e.u16(version_mls10);
    e.u16(static_cast<std::uint16_t>(v.format()));
    std::visit([&](const auto& corps) { ecrire(e, corps); }, v.corps);
}

}  // namespace tarvenn::mls
