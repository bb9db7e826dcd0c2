// What the group screens share: the service request of the current space with its id check, the reading
// of one conversation, the member picker and the photo field.
import { useEffect, useState } from 'preact/hooks';
import { grouperNumero, normaliserMobile } from '../commun/mobile';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { useService } from '../contacts/Contacts';
import type { NomFonction } from '../services/fonctions';
import type { ReponseV2 } from '../services/requetes';
import { lireConversation, refusPhoto, type Conversation } from './regles';

/** The answer given for an id that cannot be spliced into a request: as a refused path, before any request. */
export const refusId: ReponseV2<never> = { etat: 'injoignable', message: 'Le service ne répond pas.', statut: 0 };

/** Groups of the personal space are end-to-end groups; that space is the one served by the account
 * transport in the shell (the client spaces have screens of their own). */
export function usePersonnel(): boolean {
  return useCoquille().transport === 'compte';
}

/** Requests of the group screens: every id sent is checked first. */
export function useGroupes() {
  const { requete } = useService();
  const lire = <T = unknown,>(chemin: string, id: string, fonction?: NomFonction): Promise<ReponseV2<T>> =>
    identifiantSur(id) ? requete<T>('GET', chemin, { requete: [['id', id]], fonction }) : Promise.resolve(refusId);
  const poster = <T = unknown,>(chemin: string, id: string | null, corps: Record<string, unknown>, fonction?: NomFonction): Promise<ReponseV2<T>> =>
    id !== null && !identifiantSur(id) ? Promise.resolve(refusId) : requete<T>('POST', chemin, { corps: id === null ? corps : { id, ...corps }, fonction });
  return { lire, poster };
}

export type Lecture = { etat: 'attente' } | { etat: 'ok'; c: Conversation; brut: Record<string, unknown> } | { etat: 'absente' } | { etat: 'erreur'; message: string };

/** One conversation read with GET /conversation; `relire` reads it again. */
export function useConversation(id: string): [Lecture, () => void] {
  const { lire } = useGroupes();
  const [lecture, setLecture] = useState<Lecture>({ etat: 'attente' });
  const [n, setN] = useState(0);
  useEffect(() => {
    let actif = true;
    void lire<Record<string, unknown>>('/conversation', id).then((r) => {
      if (!actif) return;
      const c = r.etat === 'ok' ? lireConversation(r.v) : null;
      if (r.etat === 'ok' && c) setLecture({ etat: 'ok', c, brut: r.v });
      else if (r.etat === 'ok' || (r.etat === 'refus' && r.statut === 404)) setLecture({ etat: 'absente' });
      else setLecture({ etat: 'erreur', message: r.etat === 'indisponible' ? "La messagerie de groupe n'est pas encore disponible sur votre service." : r.message });
    });
    return () => {
      actif = false;
    };
  }, [id, n]);
  return [lecture, () => setN((x) => x + 1)];
}

export interface Choisi {
  id: string | null;
  nom: string;
  numero: string | null;
}

/** Members chosen by name, identifier or number; a number with no account is invited. */
export function ChoixMembres({ choisis, changer }: { choisis: Choisi[]; changer: (c: Choisi[]) => void }) {
  const { poster } = useGroupes();
  const [q, setQ] = useState('');
  const [trouves, setTrouves] = useState<{ id: string; nom: string; identifiant: string }[]>([]);
  useEffect(() => {
    const t = q.trim();
    if (t.length < 2) return setTrouves([]);
    let actif = true;
    void poster<{ resultats?: unknown }>('/trouver', null, { q: t }).then((r) => {
      if (!actif) return;
      const liste = r.etat === 'ok' && Array.isArray(r.v?.resultats) ? (r.v.resultats as Record<string, unknown>[]) : [];
      setTrouves(liste.filter((x) => x && identifiantSur(x.id) && typeof x.nom === 'string').map((x) => ({ id: x.id as string, nom: x.nom as string, identifiant: typeof x.identifiant === 'string' ? x.identifiant : '' })));
    });
    return () => {
      actif = false;
    };
  }, [q]);
  const numero = normaliserMobile(q);
  const ajouter = (x: Choisi) => {
    if (!choisis.some((y) => (x.id ? y.id === x.id : y.numero === x.numero))) changer([...choisis, x]);
    setQ('');
  };
  return (
    <div class="choix-membres">
      <label>
        Membres
        <input type="search" placeholder="Nom, @identifiant ou numéro" value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} />
      </label>
      {choisis.length ? (
        <ul class="puces-membres" aria-label="Membres choisis">
          {choisis.map((x) => (
            <li key={x.id ?? x.numero}>
              {x.nom}
              <button type="button" class="lien" aria-label={`Retirer ${x.nom}`} onClick={() => changer(choisis.filter((y) => y !== x))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <ul class="resultats-membres">
        {trouves.map((p) => (
          <li key={p.id}>
            <button type="button" class="ligne" onClick={() => ajouter({ id: p.id, nom: p.nom, numero: null })}>
              <span class="titre-ligne">{p.nom}</span> <span class="detail-ligne">{p.identifiant ? `@${p.identifiant}` : ''}</span>
            </button>
          </li>
        ))}
        {numero && !trouves.length ? (
          <li>
            <button type="button" class="ligne" onClick={() => ajouter({ id: null, nom: grouperNumero(numero), numero })}>
              <span class="titre-ligne">{grouperNumero(numero)}</span> <span class="detail-ligne">Pas encore sur Tarvenn</span>
            </button>
          </li>
        ) : null}
      </ul>
    </div>
  );
}

export interface Photo {
  type: string;
  contenu: string;
}

/** A group photo: JPEG, PNG or WebP up to 512 Ko that the page can decode; `changer` gets null when refused. */
export function ChampPhoto({ changer, refuser }: { changer: (p: Photo | null) => void; refuser: (t: string | null) => void }) {
  const choisir = async (f: File | undefined) => {
    changer(null);
    if (!f) return refuser(null);
    const refus = refusPhoto(f.type, f.size);
    if (refus) return refuser(refus);
    try {
      const image = await createImageBitmap(f);
      image.close();
      const url = await new Promise<string>((ok, ko) => {
        const l = new FileReader();
        l.onload = () => ok(String(l.result));
        l.onerror = () => ko(l.error);
        l.readAsDataURL(f);
      });
      refuser(null);
      changer({ type: f.type, contenu: url.slice(url.indexOf(',') + 1) });
    } catch {
      refuser('Cette image ne peut pas être lue.');
    }
  };
  return (
    <label>
      Photo
      <input type="file" accept="image/jpeg,image/png,image/webp" onChange={(e) => void choisir((e.target as HTMLInputElement).files?.[0])} />
    </label>
  );
}
