// The address book as the screens read it: its entries and where each comes from, the computer's numbers
// with their anonymous codes, and whether the computer's contacts may be read.
import { normaliserMobile } from './mobile';
import { sha256Hex } from './empreinte';

/** Where an address book entry comes from, as its line names it. */
export const origines: Record<string, string> = {
  telephone: 'Téléphone',
  carnet: 'Mon carnet',
  carnet_cabinet: 'Cabinet',
  annuaire: 'Cabinet',
  dorsaline: 'Dorsaline',
  invitation: 'Invitation',
  lien: "Lien d'invitation",
};

export interface EntreeCarnet {
  id: string;
  nom: string;
  numero: string | null;
  origine: string;
  societe: string | null;
  compte: { id: string; identifiant: string | null } | null;
}

export function lireCarnet(corps: unknown): EntreeCarnet[] {
  const c = corps as { contacts?: unknown } | unknown[] | null;
  const liste = Array.isArray(c) ? c : Array.isArray((c as { contacts?: unknown } | null)?.contacts) ? ((c as { contacts: unknown[] }).contacts) : [];
  return (liste as Record<string, unknown>[])
    .filter((e) => e && typeof e.nom === 'string' && e.nom)
    .map((e) => {
      const compte = e.compte as { id?: unknown; identifiant?: unknown } | null | undefined;
      return {
        id: typeof e.id === 'string' ? e.id : String(e.nom),
        nom: String(e.nom),
        numero: typeof e.numero === 'string' && e.numero ? e.numero : null,
        origine: typeof e.origine === 'string' ? e.origine : 'carnet',
        societe: typeof e.societe === 'string' ? e.societe : null,
        compte: compte && typeof compte.id === 'string' ? { id: compte.id, identifiant: typeof compte.identifiant === 'string' ? compte.identifiant : null } : null,
      };
    });
}

export const maxHachages = 200;

/** The anonymous codes of the computer's numbers: each number in international form, SHA-256 of
 * "tel:{numero}" in lower-case hexadecimal, distinct, the first 200. */
export async function hachagesNumeros(numeros: string[]): Promise<{ hachages: string[]; parHachage: Map<string, string> }> {
  const parHachage = new Map<string, string>();
  for (const brut of numeros) {
    if (parHachage.size >= maxHachages) break;
    const numero = normaliserMobile(brut);
    if (!numero) continue;
    const h = await sha256Hex(`tel:${numero}`);
    if (!parHachage.has(h)) parHachage.set(h, numero);
  }
  return { hachages: [...parHachage.keys()], parHachage };
}

/** Every number of a `contacts_telephone` answer that allows reading, with its contact's name. */
export function numerosTelephone(reponse: unknown): { nom: string; numero: string }[] {
  const r = (reponse ?? {}) as { autorisation?: unknown; contacts?: unknown };
  if ((r.autorisation !== 'accordee' && r.autorisation !== 'limitee') || !Array.isArray(r.contacts)) return [];
  const sortie: { nom: string; numero: string }[] = [];
  for (const c of r.contacts as { nom?: unknown; numeros?: unknown }[]) {
    if (!c || typeof c.nom !== 'string' || !Array.isArray(c.numeros)) continue;
    for (const n of c.numeros) {
      const numero = typeof n === 'string' ? n : typeof (n as { numero?: unknown })?.numero === 'string' ? (n as { numero: string }).numero : null;
      if (numero) sortie.push({ nom: c.nom, numero });
    }
  }
  return sortie;
}

/** Whether a `contacts_etat` answer allows reading the computer's address book (allowed, or limited to a
 * choice of contacts). */
export function contactsPermis(r: unknown): boolean {
  const autorisation = (r as { autorisation?: unknown } | null)?.autorisation;
  return autorisation === 'accordee' || autorisation === 'limitee';
}
