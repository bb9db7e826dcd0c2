// The shell's navigation state: the current tab, one stack of screens per tab, a sheet, a side panel and a
// passing banner. Pure functions over an immutable state, so the rules can be tested alone.
import type { ComponentChild } from 'preact';

export const onglets = ['discussions', 'appels', 'communautes', 'contacts', 'menu'] as const;
export type Onglet = (typeof onglets)[number];

export interface Ecran {
  cle: string;
  rendu: () => ComponentChild;
  pleinEcran?: boolean;
  /** As the sheet: the width of a phone, centred, rather than the window's whole width. */
  etroite?: boolean;
}

export interface Bandeau {
  texte: string;
  annuler?: () => void;
  icone?: string;
  /** Which banner this is since the shell started: the same text shown again is still a new banner. */
  rang: number;
}

export interface EtatNav {
  onglet: Onglet;
  piles: Record<Onglet, Ecran[]>;
  feuille: Ecran | null;
  panneau: Ecran | null;
  bandeau: Bandeau | null;
}

export function navInitiale(): EtatNav {
  return {
    onglet: 'discussions',
    piles: { discussions: [], appels: [], communautes: [], contacts: [], menu: [] },
    feuille: null,
    panneau: null,
    bandeau: null,
  };
}

export function choisirOnglet(e: EtatNav, onglet: Onglet, mobile: boolean): EtatNav {
  const piles = mobile && onglet === e.onglet ? { ...e.piles, [onglet]: [] } : e.piles;
  return { ...e, onglet, piles, feuille: null };
}

export function pousser(e: EtatNav, ecran: Ecran, onglet?: Onglet): EtatNav {
  const cible = onglet ?? e.onglet;
  const pile = e.piles[cible].filter((x) => x.cle !== ecran.cle);
  return { ...e, onglet: cible, piles: { ...e.piles, [cible]: [...pile, ecran] }, feuille: null };
}

export function retour(e: EtatNav): EtatNav {
  const pile = e.piles[e.onglet];
  if (!pile.length) return e;
  return { ...e, piles: { ...e.piles, [e.onglet]: pile.slice(0, -1) } };
}

export function racine(e: EtatNav, onglet?: Onglet): EtatNav {
  const cible = onglet ?? e.onglet;
  return { ...e, piles: { ...e.piles, [cible]: [] } };
}

/** The back action: close the sheet, else the panel, else pop the current stack. */
export function retourHote(e: EtatNav): EtatNav {
  if (e.feuille) return { ...e, feuille: null };
  if (e.panneau) return { ...e, panneau: null };
  return retour(e);
}

/** "A · B · C" shows as "A +2". */
export function nomCabinetCourt(nom: string): string {
  const parties = nom.split(' · ');
  return parties.length > 1 ? `${parties[0]} +${parties.length - 1}` : nom;
}

export function texteBadge(n: number): string {
  return n > 99 ? '99+' : String(n);
}

const ecransDAppel = /^(appel|transferer|inviter|dtmf|discussion-appel):(.*)$/;

/** The call a screen key belongs to (a call's screen, transfer, keypad or thread), else null. */
export function appelDeLEcran(cle: string | null | undefined): string | null {
  return (cle && ecransDAppel.exec(cle)?.[2]) || null;
}

/** The screens of calls that are gone leave the stacks, the sheet and the panel; `vivants` holds the keys
 * of the screens of the calls still shown. The same state comes back when nothing left. */
export function garderEcransAppels(e: EtatNav, vivants: Set<string>): EtatNav {
  const garde = (x: Ecran) => !ecransDAppel.test(x.cle) || vivants.has(x.cle);
  let change = false;
  const piles = { ...e.piles };
  for (const o of onglets) {
    const gardees = piles[o].filter(garde);
    if (gardees.length !== piles[o].length) {
      piles[o] = gardees;
      change = true;
    }
  }
  const feuille = e.feuille && !garde(e.feuille) ? null : e.feuille;
  const panneau = e.panneau && !garde(e.panneau) ? null : e.panneau;
  if (feuille !== e.feuille || panneau !== e.panneau) change = true;
  return change ? { ...e, piles, feuille, panneau } : e;
}

/** The dial pad: the calls tab at its root, no sheet over it. */
export function versClavier(e: EtatNav): EtatNav {
  return { ...racine(e, 'appels'), onglet: 'appels', feuille: null };
}
