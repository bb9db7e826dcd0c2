// Texts of the shell's banners computed from the snapshot.

const nomsPeripheriques: Record<string, string> = {
  micro: 'le micro',
  hautParleur: 'le haut-parleur',
  sonnerie: 'la sortie de la sonnerie',
};

/** Said when the computer gives no sound at all: the device lists come from the sound server, and both are
 * empty when it does not answer (or has nothing to offer); a call answered then never gets its voice through. */
export const texteSansSon = 'Pas de son sur cet ordinateur : ni micro ni haut-parleur trouvé, le serveur de son ne répond pas. Un appel décroché ne peut pas se connecter.';

/** The no-sound banner, or null while the sound server lists a microphone or a loudspeaker (or lists nothing yet). */
export function texteAbsenceSon(peripheriques: { micros?: unknown; hautParleurs?: unknown } | null | undefined): string | null {
  const { micros, hautParleurs } = peripheriques ?? {};
  return Array.isArray(micros) && Array.isArray(hautParleurs) && micros.length === 0 && hautParleurs.length === 0 ? texteSansSon : null;
}

/** The missing audio device banner, or null when every chosen device is plugged in. */
export function textePeripheriquesManquants(manquants: unknown): string | null {
  if (!Array.isArray(manquants)) return null;
  const noms = ['micro', 'hautParleur', 'sonnerie'].filter((n) => manquants.includes(n)).map((n) => nomsPeripheriques[n]);
  if (!noms.length) return null;
  const liste = noms.length === 1 ? noms[0] : `${noms.slice(0, -1).join(', ')} et ${noms[noms.length - 1]}`;
  return `Périphérique introuvable : ${liste} choisi${noms.length > 1 ? 's' : ''} n’est plus branché. Le son passe par la sortie par défaut ; choisissez une sortie dans Paramètres › Audio et appels.`;
}

/** Said while the settings shown are defaults standing in for a settings file that could not be read (or was
 * damaged and set aside): none of them is told to the switch, which keeps what the user set there. */
export const texteReglagesNonLus =
  'Vos réglages n’ont pas pu être lus : ceux affichés sont les réglages par défaut, et le standard garde la pause « Ne pas déranger », le renvoi et le statut que vous y aviez. Modifiez un réglage pour enregistrer les vôtres de nouveau.';

/** The unread settings banner (`reglagesNonLus` of the snapshot), or null. */
export function texteReglagesIllisibles(reglagesNonLus: unknown): string | null {
  return reglagesNonLus === true ? texteReglagesNonLus : null;
}

/** The banner of comfort settings the switch does not hold as set here (`confort` of the snapshot, whose
 * `detail` tells why the last request failed), or null while it holds them or nothing was asked of it. The
 * native side sends them again by itself until the switch takes them. */
export function texteConfortNonSynchronise(confort: unknown, nePasDeranger: unknown): string | null {
  if (typeof confort !== 'object' || confort === null) return null;
  const { synchronise, detail } = confort as { synchronise?: unknown; detail?: unknown };
  if (synchronise !== false || typeof detail !== 'string' || !detail) return null;
  const etat =
    nePasDeranger === true
      ? 'Le standard n’a pas encore pris « Ne pas déranger » : vos appels peuvent encore sonner.'
      : 'Le standard n’a pas encore pris la reprise de vos appels : il peut encore les retenir (« Ne pas déranger »).';
  return `${etat} ${detail} Nouvel envoi automatique en cours.`;
}

export const textesAstuces: Record<string, string> = {
  appels: 'Le clavier est ici, à côté de Favoris.',
  communautes: 'Vos cabinets et réseaux, avec leurs annonces.',
  contacts: 'Collègues, carnet et clients, avec leur origine.',
  menu: 'Votre profil, vos espaces et vos réglages.',
};
/** The narrow layout's calls tab: the pad is a button of the bar at the bottom, not beside "Favoris". */
export const astuceAppelsMobile = 'Le clavier est en bas, dans la barre des actions rapides.';
export const astuceDiscussionsMobile = 'Nouveau message : écrire à un collègue, un client ou un patient, ou créer un groupe.';

/** The owner of the seen flags: identifier, else verified mobile, else "poste:{poste}", else none. */
export function proprietaireDrapeaux(identifiant: string | null, mobile: string | null, poste: string | null): string | null {
  if (identifiant) return identifiant;
  if (mobile) return mobile;
  if (poste) return `poste:${poste}`;
  return null;
}

/** The update schedule: 60 min after a success; after the n-th failure in a row min(30 min, 60 s × 2^(n-1)). */
export function delaiProchaineVerification(echecsDeSuite: number): number {
  if (echecsDeSuite <= 0) return 3_600_000;
  return Math.min(1_800_000, 60_000 * 2 ** (echecsDeSuite - 1));
}

/** The theme: the URL's, else the setting's ("clair"/"sombre"), else the system's preference. */
export function themeEffectif(parametre: string | null, reglage: unknown, systemeSombre: boolean): 'clair' | 'sombre' {
  if (parametre === 'clair' || parametre === 'sombre') return parametre;
  if (reglage === 'clair' || reglage === 'sombre') return reglage;
  return systemeSombre ? 'sombre' : 'clair';
}
