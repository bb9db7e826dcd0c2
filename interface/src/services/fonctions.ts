// The feature names a capabilities record may hold; no other name is ever set.
export const nomsFonctions = [
  'groupes', 'communautes', 'mentionTous', 'demandesMessage', 'moderation', 'carnet', 'supervision', 'photoProfil',
  'scanner', 'flouPhoto', 'ficheContact', 'verrouNotifsSansTexte', 'sondages', 'sujets', 'rappels', 'favoris',
  'notesAMoi', 'vueUnique', 'position', 'appelGroupe', 'resume', 'traduction', 'forfaitQor', 'passkey',
  'jetonDorsaline', 'reponsesRapides', 'absence', 'etiquettes', 'nonLuArchives', 'brouillons', 'apercuLiens',
  'nePasDeranger', 'confidentialite', 'diffusion', 'smsClient', 'demandeDocument', 'propose', 'piecesGroupe',
  'couleurCabinet', 'activation', 'rejoindre', 'couloir', 'espaces', 'clientCabinet', 'rechercheClientsCompte',
  'essayerQor', 'e2e', 'e2eSyncLongue', 'identite', 'changerNumero', 'exportDonnees', 'identifiantChangement',
  'attenteV2', 'appelVideoCompte', 'appelAudioCompte', 'visioNative', 'pushCompte', 'ficheAppelant', 'promoRepond',
  'promoTarvenn', 'rechercheClients', 'ficheClient', 'smsFicheClient',
] as const;

export type NomFonction = (typeof nomsFonctions)[number];
