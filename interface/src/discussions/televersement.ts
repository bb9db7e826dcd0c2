// Sending a file into a service conversation in pieces: the Base64 text is cut at k × 524,288 / 3 × 4
// characters rounded down (three pieces hold exactly 2 MiB of decoded bytes), the first piece names the
// file and its decoded size, the next ones carry the upload id and the offset the service reported.
import type { Invoquer } from '../pont/types';
import { requeteV2, type Capacites } from '../services/requetes';

const pas = (524_288 / 3) * 4;

/** The character positions where the Base64 text of `longueur` characters is cut. */
export function coupes(longueur: number): number[] {
  const r: number[] = [];
  for (let k = 1; Math.floor(k * pas) < longueur; k++) r.push(Math.floor(k * pas));
  return r;
}

/** The pieces of a Base64 text, white space removed. */
export function morceaux(base64: string): string[] {
  const t = base64.replace(/\s+/g, '');
  const bornes = [0, ...coupes(t.length), t.length];
  const r: string[] = [];
  for (let i = 0; i + 1 < bornes.length; i++) r.push(t.slice(bornes[i], bornes[i + 1]));
  return r;
}

/** The decoded size of a Base64 text: three quarters of its length rounded down, less one per trailing "=". */
export function tailleDecodee(base64: string): number {
  const t = base64.replace(/\s+/g, '');
  return Math.floor((t.length * 3) / 4) - (/==$/.test(t) ? 2 : /=$/.test(t) ? 1 : 0);
}

/** Uploads one file and answers the upload id, or the text of the failure. */
export async function televerser(
  invoquer: Invoquer,
  capacites: Capacites | null,
  espace: 'poste' | 'compte',
  conversation: string,
  nom: string,
  base64: string,
  espaceConversation: string,
): Promise<{ ok: true; id: string } | { ok: false; message: string }> {
  const t = base64.replace(/\s+/g, '');
  if (!t) return { ok: false, message: 'Fichier vide.' };
  const racine = espace === 'poste' ? '/postes/v2' : '/comptes/v2';
  let id = '';
  let debut = 0;
  const liste = morceaux(t);
  for (let i = 0; i < liste.length; i++) {
    const corps =
      i === 0
        ? { conversation, nom, taille: tailleDecodee(t), debut: 0, contenu: liste[0], espace: espaceConversation }
        : { conversation, televersement: id, debut, contenu: liste[i], espace: espaceConversation };
    const r = await requeteV2<{ televersement?: unknown; id?: unknown; recu?: unknown }>(invoquer, capacites, espace, 'POST', `${racine}/conversation/piece/morceau`, {
      corps,
      fonction: 'piecesGroupe',
    });
    if (r.etat === 'indisponible') return { ok: false, message: 'Les fichiers ne partent pas encore dans les groupes.' };
    if (r.etat !== 'ok') return { ok: false, message: r.message };
    if (i === 0) id = String(r.v?.televersement ?? r.v?.id ?? '');
    debut = Number(r.v?.recu ?? debut + liste[i].length);
  }
  return { ok: true, id };
}
