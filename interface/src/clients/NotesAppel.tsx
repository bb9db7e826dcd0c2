// The notes of a call on the switch, beside the call's card: the notes already written, the labels the
// switch offers, and adding a note that can no longer be changed. A note that could not be written stays
// in the field for a later try.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { estSucces, texteReponseStandard, type ReponseStandard } from '../pont/lectures';
import { Avis } from '../commun/annonces';

export const texteSansStandard =
  'Le standard ne répond pas : la note n’est pas écrite. Elle reste ci-dessus ; touchez « Ajouter la note » quand le réseau revient.';

interface Note {
  id: string;
  texte: string;
  auteur: string;
}

/** The notes of GET /postes/notes, read loosely. */
export function lireNotes(corps: unknown): Note[] {
  const l = Array.isArray(corps) ? corps : (corps as { notes?: unknown } | null)?.notes;
  if (!Array.isArray(l)) return [];
  const r: Note[] = [];
  l.forEach((n, i) => {
    if (!n || typeof n !== 'object') return;
    const o = n as Record<string, unknown>;
    const t = typeof o.texte === 'string' ? o.texte : typeof o.note === 'string' ? o.note : null;
    if (t !== null) r.push({ id: typeof o.id === 'string' ? o.id : String(i), texte: t, auteur: typeof o.auteur === 'string' ? o.auteur : '' });
  });
  return r;
}

export function NotesAppel({ historique, organisation }: { historique: string; organisation: string | null }) {
  const c = useCoquille();
  const [notes, setNotes] = useState<Note[]>([]);
  const [etiquettes, setEtiquettes] = useState<string[]>([]);
  const [choisies, setChoisies] = useState<string[]>([]);
  const [texte, setTexte] = useState('');
  const [erreur, setErreur] = useState<string | null>(null);
  const [n, setN] = useState(0);
  const requete = (methode: string, chemin: string, extra: Record<string, unknown> = {}) =>
    c.executerSilencieux('api_poste', { methode, chemin, ...extra });

  useEffect(() => {
    const filtre: [string, string][] = [['historique', historique]];
    if (organisation) filtre.push(['organisation', organisation]);
    requete('GET', '/postes/notes', { requete: filtre }).then(
      (r) => r && estSucces(r) && setNotes(lireNotes(r.corps)),
      () => {},
    );
  }, [historique, n]);
  useEffect(() => {
    requete('GET', '/postes/etiquettes').then(
      (r) => {
        const l = r && estSucces(r) ? ((r.corps as { etiquettes?: unknown } | null)?.etiquettes ?? r.corps) : [];
        setEtiquettes(Array.isArray(l) ? l.filter((x): x is string => typeof x === 'string') : []);
      },
      () => {},
    );
  }, []);

  const ajouter = async (e: Event) => {
    e.preventDefault();
    const note = texte.trim();
    if (!note) return;
    setErreur(null);
    let r: ReponseStandard | null = null;
    try {
      r = await requete('POST', '/postes/notes', { corps: { historique, organisation, note, etiquettes: choisies } });
    } catch {
      r = null;
    }
    if (!r || r.statut >= 500 || r.statut === 0) return setErreur(texteSansStandard);
    if (!estSucces(r)) return setErreur(texteReponseStandard(r, 'note'));
    setTexte('');
    setChoisies([]);
    c.message('Note ajoutée.');
    setN((x) => x + 1);
  };

  return (
    <section class="notes-appel" aria-label="Notes de l’appel">
      <h4>Notes de l’appel</h4>
      <ul>
        {notes.map((x) => (
          <li key={x.id}>
            {x.texte}
            {x.auteur ? <span class="detail-ligne">{` · ${x.auteur}`}</span> : null}
          </li>
        ))}
      </ul>
      <form onSubmit={ajouter}>
        <textarea aria-label="Ajouter une note (elle ne pourra plus être modifiée)" placeholder="Ajouter une note (elle ne pourra plus être modifiée)" value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
        {etiquettes.length ? (
          <div class="rangee">
            {etiquettes.map((t) => (
              <button
                key={t}
                type="button"
                class={`puce ${choisies.includes(t) ? 'actif' : ''}`}
                aria-pressed={choisies.includes(t) ? 'true' : 'false'}
                onClick={() => setChoisies((l) => (l.includes(t) ? l.filter((x) => x !== t) : [...l, t]))}
              >
                {t}
              </button>
            ))}
          </div>
        ) : null}
        {erreur ? (
          <Avis texte={erreur} role="alert" classe="erreur-formulaire" />
        ) : null}
        <button class="bouton" type="submit" disabled={!texte.trim()}>
          Ajouter la note
        </button>
      </form>
    </section>
  );
}
