// What the page knows of the people who write in a personal conversation, for the screening of their
// messages: the account's address book, the computer's contacts recognised on the service (read only when
// already allowed: screening never asks for the permission), the firm's directory of the station, whose
// members the firm itself declared, what the conversation's own record says (a message request still
// waiting or answered, a group), and what the user decided about the sender (blocked, reported). Each
// sender's relation is built from these, member by member.
import { useEffect, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { contactsPermis, hachagesNumeros, lireCarnet, numerosTelephone } from '../commun/carnet';
import { identifiantSur } from '../services/requetes';
import { requeteV2 } from '../services/requetes';
import { membresConversation } from './conversations';

export interface Connaissances {
  /** Accounts of the account's own address book. */
  carnet: Set<string>;
  /** Accounts recognised among the computer's contacts. */
  telephone: Set<string>;
  /** Members of the firm's directory, as the station's snapshot lists them. */
  cabinet: Set<string>;
}

/** What the thread knows of the conversation and of one sender beyond the address books. */
export interface FaitsExpediteur {
  jAiEcritLePremier: boolean;
  /** The conversation came from the sender and is no longer a waiting message request. */
  demandeAcceptee: boolean;
  /** The conversation is a group the user is in, no longer a waiting invitation. */
  groupeCommunAccepte: boolean;
  bloque: boolean;
  signale: boolean;
}

export const faitsInconnus: FaitsExpediteur = { jAiEcritLePremier: false, demandeAcceptee: false, groupeCommunAccepte: false, bloque: false, signale: false };

export interface RelationExpediteur {
  relation: Record<string, boolean>;
  membreVerifieCabinet: boolean;
  /** A sender the user blocked or reported: a picture from them stays blurred whatever the blur setting. */
  reputationFaible: boolean;
}

/** The arguments of `e2e_moderer` that describe the sender `compteId`. */
export function relationExpediteur(compteId: string, k: Connaissances, f: FaitsExpediteur): RelationExpediteur {
  const relation: Record<string, boolean> = { jAiEcritLePremier: f.jAiEcritLePremier };
  if (k.telephone.has(compteId)) relation.carnetTelephone = true;
  if (k.carnet.has(compteId)) relation.carnetTarvenn = true;
  const duCabinet = k.cabinet.has(compteId);
  if (duCabinet) {
    relation.carnetCabinet = true;
    relation.collegueDeMonCabinet = true;
  }
  if (f.demandeAcceptee) relation.demandeAcceptee = true;
  if (f.groupeCommunAccepte) relation.groupeCommunAccepte = true;
  if (f.bloque) relation.bloque = true;
  if (f.signale) relation.signale = true;
  return { relation, membreVerifieCabinet: duCabinet, reputationFaible: f.bloque || f.signale };
}

/** What a conversation's record (GET /conversation) tells about how the user came into it: a request or an
 * invitation still carries `demande`; once answered it no longer does. Only a service that has message
 * requests at all lets an answered one be read from the record; without that feature nothing is inferred.
 * `membres` are the group's members, the only senders with whom the user shares that group. */
export interface AccordConversation {
  directeAcceptee: boolean;
  groupeAccepte: boolean;
  membres: Set<string>;
}

export function accordConversation(conversation: unknown, demandesMessage: boolean): AccordConversation {
  const o = conversation && typeof conversation === 'object' ? (conversation as Record<string, unknown>) : null;
  if (!o || !demandesMessage || (o.demande !== undefined && o.demande !== null)) return { directeAcceptee: false, groupeAccepte: false, membres: new Set() };
  const groupe = o.genre === 'groupe';
  return { directeAcceptee: !groupe, groupeAccepte: groupe, membres: new Set(groupe ? membresConversation(o).map((m) => m.compteId) : []) };
}

/** The facts of the sender of one message: a direct conversation's request was the first writer's; a
 * group is shared only with its members. */
export function faitsDuFil(a: AccordConversation, compteId: string, premier: { moi: boolean; compteId: string } | undefined, d: DecisionsSur): FaitsExpediteur {
  return {
    jAiEcritLePremier: premier?.moi === true,
    demandeAcceptee: d.demandeAcceptee || (a.directeAcceptee && !!premier && !premier.moi && premier.compteId === compteId),
    groupeCommunAccepte: a.groupeAccepte && a.membres.has(compteId),
    bloque: d.bloque,
    signale: d.signale,
  };
}

// The decisions the user took on this page about a sender (blocking, unblocking, reporting, accepting the
// sender's message request), kept until the page reloads: the service's profile of an account may still be
// the one read before the decision, and a request once accepted is no longer one the service lists.
const decisions = new Map<string, { bloque?: boolean; signale?: boolean; demandeAcceptee?: boolean }>();

export function retenirDecision(compte: string, d: { bloque?: boolean; signale?: boolean; demandeAcceptee?: boolean }): void {
  decisions.set(compte, { ...decisions.get(compte), ...d });
}

export interface DecisionsSur {
  bloque: boolean;
  signale: boolean;
  /** The user accepted a message request of this sender on this page. */
  demandeAcceptee: boolean;
}

/** Whether the user blocked or reported `compte`: the service's profile of the account (`bloque`,
 * `signale`), overridden by the decisions taken on this page; and whether the user accepted its request
 * here. A profile that cannot be read counts as neither. */
export async function decisionsSur(c: Pick<Coquille, 'executerSilencieux' | 'capacites'>, compte: string): Promise<DecisionsSur> {
  const r = identifiantSur(compte)
    ? await requeteV2<{ bloque?: unknown; signale?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/profil', { requete: [['compte', compte]] }).catch(() => null)
    : null;
  const profil = r?.etat === 'ok' && r.v && typeof r.v === 'object' ? r.v : {};
  const ici = decisions.get(compte) ?? {};
  return { bloque: ici.bloque ?? profil.bloque === true, signale: ici.signale ?? profil.signale === true, demandeAcceptee: ici.demandeAcceptee === true };
}

/** The members of the snapshot's firm directory. */
export function membresCabinet(annuaire: unknown): Set<string> {
  const membres = (annuaire as { membres?: unknown } | null | undefined)?.membres;
  const ids = new Set<string>();
  for (const m of Array.isArray(membres) ? (membres as Record<string, unknown>[]) : []) if (m && typeof m.id === 'string' && m.id) ids.add(m.id);
  return ids;
}

async function comptesTelephone(c: Pick<Coquille, 'executerSilencieux' | 'capacites'>): Promise<Set<string>> {
  const comptes = new Set<string>();
  let reponse: unknown = null;
  try {
    if (contactsPermis(await c.executerSilencieux('contacts_etat', {}))) reponse = await c.executerSilencieux('contacts_telephone', {});
  } catch {
    return comptes;
  }
  const { hachages } = await hachagesNumeros(numerosTelephone(reponse).map((n) => n.numero));
  if (!hachages.length) return comptes;
  const r = await requeteV2<{ comptes?: { compte?: { id?: unknown } }[] }>(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/reconnaitre', { corps: { hachages } });
  if (r.etat === 'ok' && Array.isArray(r.v?.comptes)) for (const x of r.v.comptes) if (typeof x?.compte?.id === 'string') comptes.add(x.compte.id);
  return comptes;
}

/** Reads what the page knows once per thread; null until read (a failed reading counts as knowing nobody). */
export function useConnaissances(c: Pick<Coquille, 'executerSilencieux' | 'capacites' | 'instantane'>, actif: boolean): Connaissances | null {
  const [k, setK] = useState<Connaissances | null>(null);
  useEffect(() => {
    if (!actif) return;
    let vivant = true;
    void (async () => {
      const [carnet, telephone] = await Promise.all([
        requeteV2(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/carnet', { fonction: 'carnet' }).then(
          (r) => new Set(r.etat === 'ok' ? lireCarnet(r.v).flatMap((e) => (e.compte ? [e.compte.id] : [])) : []),
          () => new Set<string>(),
        ),
        comptesTelephone(c).catch(() => new Set<string>()),
      ]);
      if (vivant) setK({ carnet, telephone, cabinet: membresCabinet(c.instantane.annuaire) });
    })();
    return () => {
      vivant = false;
    };
  }, [actif]);
  return k;
}
