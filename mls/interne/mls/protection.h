// Content protection (RFC 9420 §6): signing framed content, PublicMessage membership tags, and
// PrivateMessage encryption of the content and of the sender data.
#pragma once

#include "mls/arbre_secrets.h"
#include "mls/asymetrique.h"
#include "mls/contenu.h"

namespace tarvenn::mls {

// FramedContentTBS; the group context is included for member and new-member-commit senders.
Resultat<Octets> contenu_a_signer(FormatFil format, const ContenuCadre& contenu,
                                  const ContexteGroupe& contexte);
// Signs the content (the confirmation tag of a commit is the caller's to set afterwards).
Resultat<ContenuAuthentifie> signer_contenu(FormatFil format, ContenuCadre contenu, CleSignature cle_privee,
                                            const ContexteGroupe& contexte);
Statut verifier_signature_contenu(const ContenuAuthentifie& contenu, Vue cle_publique,
                                  const ContexteGroupe& contexte);

// PublicMessage: the membership tag covers FramedContentTBS and the authentication data.
Resultat<MessagePublic> proteger_public(const ContenuAuthentifie& contenu, Vue cle_appartenance,
                                        const ContexteGroupe& contexte);
// Checks the membership tag of a member's message; the signature is checked by the caller.
Resultat<ContenuAuthentifie> deproteger_public(const MessagePublic& message, Vue cle_appartenance,
                                               const ContexteGroupe& contexte);

// PrivateMessage with `remplissage` zero bytes of padding. The sender must be a member.
Resultat<MessagePrive> proteger_prive(const ContenuAuthentifie& contenu, Vue secret_donnees_emetteur,
                                      ArbreSecrets& secrets, std::size_t remplissage = 0);
// Decrypts sender data and content; non-zero padding is refused. The signature is checked by the caller.
Resultat<ContenuAuthentifie> deproteger_prive(const MessagePrive& message, Vue secret_donnees_emetteur,
                                              ArbreSecrets& secrets);

}  // namespace tarvenn::mls
