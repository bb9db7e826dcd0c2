// The application lock as the shell sees it: its state from the device settings, the stored passkey and
// the native lock code, and when a return to the page locks it again.

export type EtatVerrou = 'inconnu' | 'libre' | 'verrouille' | 'erreur';

export interface ReglagesAppareil {
  verrou: { actif: boolean; delai: 0 | 60 | 900 };
  notifsSansTexte: boolean;
}

export const cleReglagesAppareil = 'tarvenn.v2.reglages-appareil';
export const clePasskey = 'tarvenn.v2.cle-appareil';

export function lireReglagesAppareil(texte: string | null): ReglagesAppareil {
  let brut: { verrou?: { actif?: unknown; delai?: unknown }; notifsSansTexte?: unknown } = {};
  try {
    brut = texte ? JSON.parse(texte) : {};
  } catch {
    brut = {};
  }
  const delai = brut?.verrou?.delai;
  return {
    verrou: { actif: brut?.verrou?.actif === true, delai: delai === 0 || delai === 60 || delai === 900 ? delai : 60 },
    notifsSansTexte: brut?.notifsSansTexte === true,
  };
}

export interface EtatCode {
  defini?: boolean;
  verrouille?: boolean;
  bloqueJusqua?: number | null;
  essaisRestants?: number;
}

/** The state at mount: before the code state is read, then after its first reading (null: no answer). */
export function etatInitial(protectionLocale: boolean): EtatVerrou {
  return protectionLocale ? 'verrouille' : 'inconnu';
}

export function apresPremiereLecture(
  avant: EtatVerrou,
  code: EtatCode | null,
  natif: boolean,
  protectionLocale: boolean,
): EtatVerrou {
  let etat = avant;
  if (code === null) etat = natif ? 'erreur' : 'libre';
  else if (code.verrouille === true || code.defini === true) return 'verrouille';
  if (etat === 'inconnu') return 'libre';
  if (etat === 'erreur' && code !== null) return protectionLocale ? 'verrouille' : 'libre';
  return etat;
}

/** On return to the page: lock when the delay has passed, unless a call arrived since 5 s before hiding. */
export function verrouillerAuRetour(
  protection: boolean,
  cacheLe: number,
  maintenant: number,
  delaiSecondes: number,
  appelVuLe: number | undefined,
): boolean {
  if (!protection) return false;
  if (appelVuLe !== undefined && appelVuLe > cacheLe - 5000) return false;
  return maintenant - cacheLe >= delaiSecondes * 1000;
}

/** "Réessayer dans {s} s" below 60 s, else "Réessayer dans {m} min", rounded up. */
export function texteAttente(ms: number): string {
  const s = Math.ceil(ms / 1000);
  return s < 60 ? `Réessayer dans ${s} s` : `Réessayer dans ${Math.ceil(s / 60)} min`;
}

export function texteEssais(n: number): string {
  return n <= 1 ? `${n} essai restant` : `${n} essais restants`;
}

export const cleProtectionProposee = 'tarvenn.v2.protectionProposee';

/** The end of the SMS sign-in opened over the lock: the offer flag goes when no code is defined any more;
 * the lock opens unless the code state still says locked (no answer: it stays). */
export function apresReconnexionSms(code: EtatCode | null, stockage: Pick<Storage, 'removeItem'> | null): EtatVerrou {
  if (code && code.defini !== true) {
    try {
      stockage?.removeItem(cleProtectionProposee);
    } catch {
      // The offer simply stays made.
    }
  }
  return code && code.verrouille !== true ? 'libre' : 'verrouille';
}
