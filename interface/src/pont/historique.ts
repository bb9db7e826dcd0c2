// The call history's lines as they come over the bridge: the program's own history (the `historique`
// command's answer) and the switch's (the body of `/postes/historique`). The calls tab reads and matches
// them (appels/historique.ts); the simulator answers with them.

export type Issue = 'ABOUTI' | 'NON_REPONDU' | 'OCCUPE' | 'MESSAGERIE';

/** One line of the program's own history (`historique`). */
export interface LigneLocale {
  id: string;
  sens: 'entrant' | 'sortant';
  numero: string | null;
  nom: string | null;
  debut: string;
  dureeSecondes?: number;
  issue?: Issue;
  manque?: boolean;
  vu?: boolean;
  enregistrement?: string;
  note?: boolean;
  agenceAppelee?: string;
  organisation?: string;
  video?: boolean;
  appelService?: string;
  fiche?: string;
}

/** One line of the switch's history (`/postes/historique`). */
export interface LigneStandard {
  id: string;
  sens: 'entrant' | 'sortant';
  numero: string | null;
  nom: string | null;
  debut: string;
  dureeSecondes?: number;
  issue?: string;
  vu?: boolean;
  interne?: boolean;
  posteCorrespondant?: string | null;
  masque?: boolean;
  libelle?: string | null;
  video?: boolean;
  vocal?: { id: string; duree?: number; transcription?: string | null; messagerie?: string | null } | null;
}
