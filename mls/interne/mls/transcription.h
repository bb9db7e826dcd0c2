// Transcript hashes and confirmation tags (RFC 9420 §8.2, §6.1): the confirmed hash covers each
// commit's content and signature, the interim hash adds its confirmation tag.
#pragma once

#include "mls/contenu.h"

namespace tarvenn::mls {

// confirmed_transcript_hash = Hash(interim_before || ConfirmedTranscriptHashInput)
Resultat<Octets> hachage_transcription_confirme(Vue intermediaire_precedent,
                                                const ContenuAuthentifie& commit);
// interim_transcript_hash = Hash(confirmed || InterimTranscriptHashInput)
Octets hachage_transcription_intermediaire(Vue confirme, Vue tag_confirmation);
Octets tag_confirmation(Vue cle_confirmation, Vue hachage_confirme);
bool verifier_tag_confirmation(Vue cle_confirmation, Vue hachage_confirme, Vue tag);

}  // namespace tarvenn::mls
