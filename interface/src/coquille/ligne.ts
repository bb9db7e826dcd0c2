// The registration state of the station's two lines, read from the snapshot: the firm's switch
// (`standard`) and the outside SIP account (`inscription`, present when `compteSip.configure`).
import type { Instantane } from '../pont/types';

/** `connecte` registered, `connexion` starting or registering, `deconnecte` refused, failed or no engine. */
export type EtatLigne = 'connecte' | 'connexion' | 'deconnecte' | 'non_relie';

export interface Ligne {
  genre: 'standard' | 'compte';
  etat: EtatLigne;
  detail: string | null;
}

function etatDe(mot: unknown): EtatLigne {
  switch (mot) {
    case 'inscrit':
      return 'connecte';
    case 'demarrage':
    case 'inscription':
      return 'connexion';
    case 'echec':
    case 'moteur_absent':
      return 'deconnecte';
    default:
      return 'non_relie';
  }
}

function texteDetail(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

/** The lines configured on this station, the switch first; an account that is not configured is left out. */
export function lignesConfigurees(i: Instantane): Ligne[] {
  const lignes: Ligne[] = [];
  const standard = i.standard;
  if (standard?.configure === true) lignes.push({ genre: 'standard', etat: etatDe(standard.etat), detail: texteDetail(standard.detail) });
  const compte = i.compteSip;
  const inscription = i.inscription;
  if (compte?.configure === true) lignes.push({ genre: 'compte', etat: etatDe(inscription?.etat), detail: texteDetail(inscription?.detail) });
  return lignes;
}

/** The word of the settings' "Poste et standard" row for the switch. */
export function motEtatStandard(etat: EtatLigne): string {
  return { connecte: 'connecté', connexion: 'connexion…', deconnecte: 'déconnecté du standard', non_relie: 'non relié' }[etat];
}

/** The title bar's status when a line is not registered, the switch first; a station with no line at all
 * (neither paired with a switch nor given an outside account) says so; null when every line is up. */
export function statutLigne(i: Instantane): { texte: string; etat: 'connexion' | 'deconnecte' | 'non_relie'; detail: string | null } | null {
  const lignes = lignesConfigurees(i);
  if (lignes.length === 0) return { texte: 'Non relié', etat: 'non_relie', detail: 'Pas encore relié au standard d’un cabinet' };
  for (const l of lignes) {
    if (l.etat === 'connecte' || l.etat === 'non_relie') continue;
    const texte =
      l.genre === 'standard'
        ? l.etat === 'connexion'
          ? 'Connexion au standard…'
          : 'Déconnecté du standard'
        : l.etat === 'connexion'
          ? 'Connexion de la ligne directe…'
          : 'Ligne directe déconnectée';
    return { texte, etat: l.etat, detail: l.detail };
  }
  return null;
}

/** What each line was when last told: registered, or down with its reason. A line registering (or one not
 * yet settled since the page started) keeps what it was. */
export type EtatsLignes = Map<Ligne['genre'], 'connecte' | 'deconnecte'>;

/** The sentences that tell a line lost or back since `avant` (null: the first snapshot, told nothing), and
 * the states to compare the next snapshot with. A state unchanged, a reason that changes while the line
 * stays down, and a line going through its registration are told nothing. */
export function annoncesLignes(avant: EtatsLignes | null, lignes: Ligne[]): { textes: string[]; etats: EtatsLignes } {
  const textes: string[] = [];
  const etats: EtatsLignes = new Map();
  for (const l of lignes) {
    const connu = avant?.get(l.genre);
    const etat = l.etat === 'connecte' || l.etat === 'deconnecte' ? l.etat : connu;
    if (!etat) continue;
    etats.set(l.genre, etat);
    if (!avant || !connu || connu === etat) continue;
    const standard = l.genre === 'standard';
    if (etat === 'connecte') textes.push(standard ? 'Connecté au standard.' : 'Ligne directe connectée.');
    else {
      const titre = standard ? 'Déconnecté du standard' : 'Ligne directe déconnectée';
      textes.push(l.detail ? `${titre} : ${l.detail}` : `${titre}.`);
    }
  }
  return { textes, etats };
}
