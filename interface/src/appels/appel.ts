// How a call of the snapshot reads on the call screens: its display name, sub-line and status line.
import type { AppelInstantane } from '../pont/types';
import type { AnnuaireInstantane } from '../pont/instantane';
import { estPoste, genreNumero, numeroLisible, numeroPoste } from '../commun/format';
import { nomPosteLisible, ressembleIdentifiant } from './pave';

function membreDuNumero(a: AppelInstantane, annuaire: AnnuaireInstantane | null | undefined): string | null {
  if (!a.numero) return null;
  const n = numeroPoste(String(a.numero));
  for (const m of [...(annuaire?.membres ?? []), ...(annuaire?.destinataires ?? [])]) if (m.numero && m.numero === n) return m.nom;
  return null;
}

function prenomComplete(nom: string, annuaire: AnnuaireInstantane | null | undefined): string {
  if (/\s/.test(nom.trim())) return nom;
  const candidats = (annuaire?.membres ?? []).filter((m) => m.nom.split(/\s+/)[0] === nom.trim() && /\s/.test(m.nom.trim()));
  return candidats.length === 1 ? candidats[0].nom : nom;
}

export function estCollegue(a: AppelInstantane, annuaire: AnnuaireInstantane | null | undefined): boolean {
  return (!!a.numero && estPoste(String(a.numero))) || membreDuNumero(a, annuaire) !== null;
}

/** The name shown for a call. */
export function nomAffiche(a: AppelInstantane, annuaire: AnnuaireInstantane | null | undefined): string {
  const membre = membreDuNumero(a, annuaire);
  if (membre) return membre;
  const numero = a.numero ? String(a.numero) : '';
  const nom = typeof a.nom === 'string' ? a.nom : '';
  if (numero && estPoste(numero)) {
    const n = numeroPoste(numero);
    if (!nom || nom === n) return `Poste ${n}`;
    if (ressembleIdentifiant(nom)) return nomPosteLisible(nom);
  }
  if (nom) return prenomComplete(nom, annuaire);
  const client = a.client as { prenom?: string; nom?: string } | null | undefined;
  if (client && (client.prenom || client.nom)) return [client.prenom, client.nom].filter(Boolean).join(' ');
  if (numero) return numeroLisible(numero);
  return 'Numéro masqué';
}

/** The line under the name. */
export function sousLigne(a: AppelInstantane, annuaire: AnnuaireInstantane | null | undefined): string {
  const numero = a.numero ? String(a.numero) : '';
  const nom = nomAffiche(a, annuaire);
  if (numero && estPoste(numero)) {
    const n = numeroPoste(numero);
    const propre = typeof a.nom === 'string' && a.nom && a.nom !== n ? a.nom : `Poste ${n}`;
    return `${propre} · Collègue`;
  }
  const parties: string[] = [];
  if (numero) {
    const lisible = numeroLisible(numero);
    if (lisible !== nom) parties.push(lisible);
  }
  if (a.sourceNom === 'dorsaline' || a.client) parties.push('Client Dorsaline');
  else if (a.appelService === 'patient' && a.logicielNom) parties.push(`Patient ${String(a.logicielNom)}`);
  else if (numero) {
    const g = genreNumero(numero);
    if (g) parties.push(g);
  }
  return parties.join(' · ');
}

export function ligneEtat(a: AppelInstantane, bureau: boolean): string {
  if (a.phase === 'numerotation') return 'Appel en cours…';
  // Asked, not yet confirmed by the engine: the screen never runs ahead of the wire.
  if (a.basculeEnCours && a.phase === 'attente') return 'Mise en attente…';
  if (a.basculeEnCours && a.phase === 'en_cours') return 'Reprise…';
  if (a.phase === 'attente') return 'En attente';
  if (a.phase === 'transfert') return 'Transfert en préparation';
  if (a.attenteDistante) return 'Vous êtes en attente';
  if (bureau && a.enregistre) return 'En appel · enregistré';
  return 'En appel';
}

export function debutAppel(a: AppelInstantane): number | null {
  const t = typeof a.decrocheLe === 'string' ? a.decrocheLe : typeof a.debut === 'string' ? a.debut : null;
  return t ? Date.parse(t) : null;
}

/** The detail line of the desktop incoming-call card: the caller masking the number; "Numéro inconnu de
 * Dorsaline" when identification says so (or has not answered while the practice-management link is paired),
 * unless the caller is known all the same (a client card, or the switch's card names appointments, items or
 * calls for them); else the formatted number when the name is not already that number. */
export function detailEntrant(a: AppelInstantane, nom: string, dorsalineAppairee: boolean, appelantConnu: boolean): string {
  const numero = typeof a.numero === 'string' ? a.numero : '';
  if (!numero) return 'L’appelant masque son numéro';
  const connu = appelantConnu || !!a.client;
  if (!connu && (a.identification === 'inconnu' || (a.identification == null && dorsalineAppairee && !a.nom))) return 'Numéro inconnu de Dorsaline';
  return nom !== numeroLisible(numero) ? numeroLisible(numero) : '';
}
