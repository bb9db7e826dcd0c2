// A message reminder: a choice of times or a date of the user's, posted to the service.
import { useState } from 'preact/hooks';
import { PorteFonction } from '../../contexte/PorteFonction';
import { useCoquille } from '../../contexte/contexte';
import { requeteV2 } from '../../services/requetes';
import { Entete, Message, type Retour, valeurInput } from '../commun';
import { choixRappel, texteDate } from '../preferences';
import { neutre, rouge } from './commun';

export function Rappel({ message, extrait }: { message: string; extrait: string }) {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [choix] = useState(() => choixRappel(new Date()));
  const [libre, setLibre] = useState('');
  const [retour, setRetour] = useState<Retour | null>(null);
  const poser = async (quand: Date) => {
    if (!(quand.getTime() > Date.now())) return setRetour(rouge('Choisissez un moment à venir.'));
    const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/rappels`, { corps: { message, quand: quand.toISOString() }, fonction: 'rappels' });
    if (r.etat === 'ok') setRetour(neutre(`Rappel posé : ${texteDate(quand, { jour: true, heure: true })}.`));
    else setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
  };
  return (
    <PorteFonction fonction="rappels" quoi="La pose de rappels" titre="Me le rappeler">
      <div class="reglages">
        <Entete titre="Me le rappeler" />
        <p>« {extrait} »</p>
        <ul class="groupe-reglages">
          {choix.map((x) => (
            <li key={x.libelle}>
              <button class="ligne rangee-reglage" onClick={() => poser(x.date)}>
                <span class="titre-ligne">{x.libelle}</span>{' '}
                <span class="detail-ligne">{texteDate(x.date, { jour: true, heure: true })}</span>
              </button>
            </li>
          ))}
        </ul>
        <form
          class="formulaire-reglage"
          aria-label="Choisir le jour et l'heure"
          onSubmit={(e) => {
            e.preventDefault();
            if (libre) poser(new Date(libre));
          }}
        >
          <label class="champ-reglage">
            <span class="libelle">Jour et heure du rappel</span>
            <input type="datetime-local" value={libre} onInput={(e) => setLibre(valeurInput(e))} />
          </label>
          <button type="submit" class="bouton">
            Choisir le jour et l'heure
          </button>
        </form>
        <p class="aide">Le rappel revient en tête de « Maintenant » et ouvre ce message.</p>
        <Message retour={retour} />
      </div>
    </PorteFonction>
  );
}
