// The call screen's smaller tools, each in a sheet: parking the call on the switch, adding a participant to
// the switch's conference (or cancelling the one still ringing), the note sent to Dorsaline, and the
// identified caller's exchanges with the reply to the client. Every refusal shows its text.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { estSucces, texteReponseStandard, type ContexteStandard, type ReponseStandard } from '../pont/lectures';
import type { ArgumentsPage, CommandeRequete } from '../pont/types';
import { geste } from './geste';
import { RegionAnnonce } from '../commun/annonces';

type Coquille = ReturnType<typeof useCoquille>;

export const longueurNoteMax = 10_000;

/** Runs a phone-API command whose answer is {statut, corps}: a thrown text or a refused status shows in
 * red, read in the screen's context; the body comes back on success, as the switch writes it: `T` is the
 * caller's reading of that body, the one place it is taken for one. */
export async function demandeStandard<T = unknown, N extends CommandeRequete = CommandeRequete>(c: Coquille, nom: N, args: ArgumentsPage<N>, contexte: ContexteStandard): Promise<T | null> {
  const r = await geste(c.message, nom, args);
  if (!r.ok) return null;
  const reponse: ReponseStandard = r.v && typeof r.v === 'object' ? r.v : { statut: 0, corps: null };
  if (!estSucces(reponse)) {
    c.message(texteReponseStandard(reponse, contexte), 'rouge');
    return null;
  }
  return (reponse.corps ?? {}) as T;
}

function Feuille({ titre, children }: { titre: string; children: preact.ComponentChildren }) {
  const c = useCoquille();
  return (
    <div class="outil-appel" role="group" aria-label={titre}>
      <h3>{titre}</h3>
      {children}
      <button class="lien" onClick={() => c.feuille(null)}>
        Fermer
      </button>
    </div>
  );
}

export function ParquerAppel({ id }: { id: string }) {
  const c = useCoquille();
  const [place, setPlace] = useState('');
  const parquer = async () => {
    const corps = await demandeStandard<{ parcage?: { libelle?: unknown } }>(c, 'parquer', { id, place: place ? Number(place) : null }, 'parquer');
    if (!corps) return;
    const libelle = typeof corps.parcage?.libelle === 'string' ? corps.parcage.libelle : '';
    c.message(libelle ? `Appel parqué : ${libelle}.` : 'Appel parqué.');
    c.feuille(null);
  };
  return (
    <Feuille titre="Parquer l'appel">
      <label class="champ">
        <span>Place</span>
        <select value={place} onChange={(e) => setPlace((e.target as HTMLSelectElement).value)}>
          <option value="">Première place libre</option>
          {[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => (
            <option key={n} value={String(n)}>{`Place ${n}`}</option>
          ))}
        </select>
      </label>
      <button class="bouton vert" onClick={parquer}>
        Parquer
      </button>
    </Feuille>
  );
}

export function ConferenceStandard({ id }: { id: string }) {
  const c = useCoquille();
  const [cible, setCible] = useState('');
  const [sonne, setSonne] = useState(false);
  const ajouter = async (e: Event) => {
    e.preventDefault();
    const corps = await demandeStandard(c, 'conference_ajouter', { id, cible: cible.trim() }, 'conference');
    if (corps) setSonne(true);
  };
  const annuler = async () => {
    if (await demandeStandard(c, 'conference_annuler', {}, 'annuler')) {
      setSonne(false);
      c.message('Ajout du participant annulé.');
    }
  };
  return (
    <Feuille titre="Ajouter un participant">
      <form onSubmit={ajouter}>
        <label class="champ">
          <span>Numéro ou poste</span>
          <input type="tel" name="cible" value={cible} onInput={(e) => setCible((e.target as HTMLInputElement).value)} />
        </label>
        <button class="bouton vert" type="submit" disabled={!cible.trim()}>
          Ajouter
        </button>
      </form>
      <RegionAnnonce annonce={sonne ? { texte: 'Le participant sonne.', rang: 1 } : null} role="status" />
      <button class="bouton" onClick={annuler}>
        Annuler l'ajout
      </button>
    </Feuille>
  );
}

export function NoteDorsaline({ id }: { id: string }) {
  const c = useCoquille();
  const [texte, setTexte] = useState('');
  const envoyer = async () => {
    const r = await geste(c.message, 'envoyer_note', { id, texte });
    if (!r.ok) return;
    c.message(r.v === 'gardee_localement' ? 'Note gardée sur ce poste : elle part dès que Dorsaline répond.' : 'Note envoyée à Dorsaline.');
    setTexte('');
    c.feuille(null);
  };
  return (
    <Feuille titre="Note de l'appel">
      <textarea aria-label="Note de l'appel" maxLength={longueurNoteMax} value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
      <p class="aide">{`${texte.length} / ${longueurNoteMax.toLocaleString('fr-FR')}`}</p>
      <button class="bouton vert" onClick={envoyer}>
        Envoyer la note
      </button>
    </Feuille>
  );
}

interface Entree {
  id: string;
  titre: string;
  url: string | null;
}

function entrees(client: unknown): Entree[] {
  const h = client && typeof client === 'object' ? (client as { historique?: unknown }).historique : null;
  if (!Array.isArray(h)) return [];
  return h.flatMap((e) => {
    const o = (e ?? {}) as { id?: unknown; resume?: unknown; texte?: unknown; canal?: unknown; url?: unknown };
    if (typeof o.id !== 'string' || !o.id) return [];
    const titre = [o.resume, o.texte, o.canal].find((x) => typeof x === 'string' && x.trim()) as string | undefined;
    return [{ id: o.id, titre: titre ?? 'Échange', url: typeof o.url === 'string' ? o.url : null }];
  });
}

interface MessageEchange {
  sens: string | null;
  auteur: string | null;
  texte: string;
}

/** The identified caller's recent exchanges: one opens as a short thread, or in Dorsaline; the reply to
 * the client starts from the switch's templates. */
export function EchangesAppelant({ id, client }: { id: string; client: unknown }) {
  const c = useCoquille();
  const [liste, setListe] = useState<Entree[]>(() => entrees(client));
  const [ouverte, setOuverte] = useState<{ entree: Entree; messages: MessageEchange[] | null } | null>(null);
  const [reponse, setReponse] = useState<string | null>(null);
  const [modeles, setModeles] = useState<string[]>([]);

  useEffect(() => {
    // The switch's record is fresher than the snapshot's summary; a failure keeps the summary.
    c.executerSilencieux('client_appelant', { id })
      .then((r) => {
        if (r && estSucces(r)) {
          const l = entrees(r.corps);
          if (l.length) setListe(l);
        }
      })
      .catch(() => {});
  }, [id]);

  const ouvrir = async (entree: Entree) => {
    setOuverte({ entree, messages: null });
    const r = await c.executerSilencieux('fil_conversation', { id, entree: entree.id }).catch(() => null);
    const messages = Array.isArray(r?.messages)
      ? (r.messages as { sens?: unknown; auteur?: unknown; texte?: unknown }[]).map((m) => ({
          sens: typeof m.sens === 'string' ? m.sens : null,
          auteur: typeof m.auteur === 'string' ? m.auteur : null,
          texte: typeof m.texte === 'string' ? m.texte : '',
        }))
      : [];
    setOuverte({ entree, messages });
  };

  const preparerReponse = async () => {
    const corps = await demandeStandard<{ modeles?: unknown }>(c, 'repondre_client', { id }, 'modeles');
    if (!corps) return;
    const m = Array.isArray(corps.modeles) ? corps.modeles.map((x) => (x as { texte?: unknown })?.texte).filter((x): x is string => typeof x === 'string') : [];
    setModeles(m);
    setReponse(m[0] ?? '');
  };

  const envoyerReponse = async () => {
    if (reponse === null) return;
    if (await demandeStandard(c, 'repondre_client', { id, corps: { canal: 'sms', texte: reponse } }, 'sms')) {
      c.message('Réponse envoyée au client.');
      setReponse(null);
    }
  };

  return (
    <Feuille titre="Échanges du client">
      {liste.length === 0 ? <p class="vide-liste">Aucun échange récent.</p> : null}
      <ul class="echanges-appelant">
        {liste.map((e) => (
          <li key={e.id}>
            <button class="lien" onClick={() => ouvrir(e)}>
              {e.titre}
            </button>
          </li>
        ))}
      </ul>
      {ouverte ? (
        <section aria-label={ouverte.entree.titre}>
          {ouverte.messages === null ? (
            <p>Chargement…</p>
          ) : ouverte.messages.length === 0 ? (
            <p class="vide-liste">Échange indisponible.</p>
          ) : (
            <ul class="fil-echange">
              {ouverte.messages.map((m, i) => (
                <li key={i} class={m.sens === 'ENVOYE' ? 'moi' : ''}>
                  {m.auteur ? <span class="auteur">{m.auteur}</span> : null}
                  <p>{m.texte}</p>
                </li>
              ))}
            </ul>
          )}
          <button class="bouton" onClick={() => geste(c.message, 'ouvrir_echange_appelant', { id, entree: ouverte.entree.id })}>
            Ouvrir dans Dorsaline
          </button>
        </section>
      ) : null}
      {reponse === null ? (
        <button class="bouton" onClick={preparerReponse}>
          Répondre au client
        </button>
      ) : (
        <section aria-label="Réponse au client">
          {modeles.length > 1 ? (
            <select aria-label="Modèle" onChange={(e) => setReponse((e.target as HTMLSelectElement).value)}>
              {modeles.map((m) => (
                <option key={m} value={m}>
                  {m}
                </option>
              ))}
            </select>
          ) : null}
          <textarea aria-label="Réponse au client" value={reponse} onInput={(e) => setReponse((e.target as HTMLTextAreaElement).value)} />
          <button class="bouton vert" onClick={envoyerReponse}>
            Envoyer par SMS
          </button>
        </section>
      )}
    </Feuille>
  );
}

/** The call screen's extra buttons, shown when the call allows them. */
export function BoutonsOutils({ id }: { id: string }) {
  const c = useCoquille();
  const a = (c.instantane.appels ?? []).find((x) => x.id === id);
  if (!a) return null;
  const feuille = (cle: string, rendu: () => preact.JSX.Element) => c.feuille({ cle: `${cle}:${id}`, rendu });
  const dorsaline = c.instantane.dorsaline?.appaire === true;
  const client = a.client ?? null;
  return (
    <>
      {a.viaStandard ? (
        <button class="bouton" onClick={() => feuille('parquer', () => <ParquerAppel id={id} />)}>
          Parquer
        </button>
      ) : null}
      {a.viaStandard && c.bureau ? (
        <button class="bouton" onClick={() => feuille('participant', () => <ConferenceStandard id={id} />)}>
          Participant
        </button>
      ) : null}
      {a.conference ? (
        <button class="bouton" onClick={() => geste(c.message, 'quitter_conference', { id })}>
          Quitter la conférence
        </button>
      ) : null}
      {dorsaline ? (
        <button class="bouton" onClick={() => feuille('note', () => <NoteDorsaline id={id} />)}>
          Note
        </button>
      ) : null}
      {client ? (
        <button class="bouton" onClick={() => feuille('echanges', () => <EchangesAppelant id={id} client={client} />)}>
          Échanges
        </button>
      ) : null}
    </>
  );
}
