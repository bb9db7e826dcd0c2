// What the page knows of the people who write in a personal conversation, for the screening of their
// messages: the account's address book, the computer's contacts recognised on the service (read only when
// already allowed: screening never asks for the permission), and the firm's directory of the station,
// whose members the firm itself declared. Each sender's relation is built from these, member by member.
import { useEffect, useState } from 'preact/hooks';
import type { Coquille } from '../coquille/contexte';
import { contactsPermis, hachagesNumeros, lireCarnet, numerosTelephone } from '../contacts/regles';
import { requeteV2 } from '../services/requetes';

export interface Connaissances {
  /** Accounts of the account's own address book. */
  carnet: Set<string>;
  /** Accounts recognised among the computer's contacts. */
  telephone: Set<string>;
  /** Members of the firm's directory, as the station's snapshot lists them. */
  cabinet: Set<string>;
}

export interface RelationExpediteur {
  relation: Record<string, boolean>;
  membreVerifieCabinet: boolean;
}

/** The arguments of `e2e_moderer` that describe the sender `compteId`. */
export function relationExpediteur(compteId: string, k: Connaissances, jAiEcritLePremier: boolean): RelationExpediteur {
  const relation: Record<string, boolean> = { jAiEcritLePremier };
  if (k.telephone.has(compteId)) relation.carnetTelephone = true;
  if (k.carnet.has(compteId)) relation.carnetTarvenn = true;
  const duCabinet = k.cabinet.has(compteId);
  if (duCabinet) {
    relation.carnetCabinet = true;
    relation.collegueDeMonCabinet = true;
  }
  return { relation, membreVerifieCabinet: duCabinet };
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
