// Polls in a service conversation: the form that makes one (a question, two to twelve choices, one choice
// or several), and the poll as a message shows it: a button per choice to vote or take the vote back, each
// choice's share in percents, who voted for what on demand, and a closed poll's results alone.
import { useState } from 'preact/hooks';
import * as A from './actionsService';
import { Refus } from '../commun/champs';
import './sondages.css';

/** The foot of a sheet of the thread: "Annuler" and its submit button. */
export function PiedFeuille({ fermer, valider, desactive }: { fermer: () => void; valider: string; desactive: boolean }) {
  return (
    <span class="boutons-feuille">
      <button type="button" class="lien" onClick={fermer}>
        Annuler
      </button>
      <button type="submit" class="bouton vert" disabled={desactive}>
        {valider}
      </button>
    </span>
  );
}

export interface NouveauSondageCorps {
  question: string;
  options: string[];
  plusieurs: boolean;
}

export function NouveauSondage({ creer, fermer }: { creer: (s: NouveauSondageCorps) => Promise<boolean>; fermer: () => void }) {
  const [question, setQuestion] = useState('');
  const [options, setOptions] = useState(['', '']);
  const [plusieurs, setPlusieurs] = useState(false);
  const [refus, setRefus] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const valider = async (e: Event) => {
    e.preventDefault();
    const r = A.refusSondage(question, options);
    setRefus(r);
    if (r || envoi) return;
    setEnvoi(true);
    const fait = await creer({ question: question.trim(), options: options.map((o) => o.trim()).filter(Boolean), plusieurs });
    setEnvoi(false);
    if (fait) fermer();
  };
  return (
    <form class="feuille-fil" aria-label="Nouveau sondage" onSubmit={valider} onKeyDown={(e) => e.key === 'Escape' && fermer()}>
      <h3>Nouveau sondage</h3>
      <label class="champ">
        Votre question
        <input value={question} maxLength={300} onInput={(e) => setQuestion((e.target as HTMLInputElement).value)} />
      </label>
      {options.map((o, i) => (
        <label key={i} class="champ">
          {`Choix ${i + 1}`}
          <input value={o} maxLength={100} onInput={(e) => setOptions((l) => l.map((x, j) => (j === i ? (e.target as HTMLInputElement).value : x)))} />
        </label>
      ))}
      {options.length < A.optionsSondageMax ? (
        <button type="button" class="lien" onClick={() => setOptions((l) => [...l, ''])}>
          Ajouter un choix
        </button>
      ) : null}
      <fieldset class="choix-sondage">
        <legend class="lecteur-ecran">Réponses permises</legend>
        <label>
          <input type="radio" name="plusieurs" checked={!plusieurs} onChange={() => setPlusieurs(false)} /> Un seul choix
        </label>
        <label>
          <input type="radio" name="plusieurs" checked={plusieurs} onChange={() => setPlusieurs(true)} /> Plusieurs choix possibles
        </label>
      </fieldset>
      <Refus texte={refus} />
      <PiedFeuille fermer={fermer} valider="Créer le sondage" desactive={envoi} />
    </form>
  );
}

/** A poll in its message; `voter` sends the indices chosen (none takes the vote back). */
export function SondageBulle({ s, voter }: { s: A.Sondage; voter: (choix: number[]) => void }) {
  const [votes, setVotes] = useState(false);
  const parts = A.pourcentages(s.options.map((o) => o.votes));
  const mes = s.options.flatMap((o, i) => (o.moi ? [i] : []));
  const choisir = (i: number) => {
    if (s.plusieurs) voter(mes.includes(i) ? mes.filter((x) => x !== i) : [...mes, i].sort((a, b) => a - b));
    else voter(mes.length === 1 && mes[0] === i ? [] : [i]);
  };
  return (
    <div class="sondage" role="group" aria-label={`Sondage : ${s.question}`}>
      <p class="question-sondage">{s.question}</p>
      <p class="detail-ligne">{s.clos ? 'Sondage clos' : s.plusieurs ? 'Plusieurs choix possibles' : 'Un seul choix'}</p>
      <ul class="options-sondage">
        {s.options.map((o, i) => (
          <li key={i}>
            {s.clos ? (
              <span class="option-sondage">{`${o.texte} · ${parts[i]} %`}</span>
            ) : (
              <button class="option-sondage" aria-pressed={o.moi} onClick={() => choisir(i)}>
                {`${o.texte} · ${parts[i]} %`}
              </button>
            )}
            <span class="jauge-sondage" aria-hidden="true">
              <span style={{ width: `${parts[i]}%` }} />
            </span>
            {votes ? <span class="detail-ligne">{o.votants.length ? o.votants.join(', ') : '—'}</span> : null}
          </li>
        ))}
      </ul>
      <button class="lien" aria-expanded={votes} onClick={() => setVotes((v) => !v)}>
        Voir les votes
      </button>
    </div>
  );
}
