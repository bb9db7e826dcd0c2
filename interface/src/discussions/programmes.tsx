// Scheduled sends in a service conversation: the sheet "Moment de l'envoi" with its ready moments and a
// free date, and a scheduled message's line "Programmé · {date}" with the way to cancel it.
import { useState } from 'preact/hooks';
import * as A from './actionsService';
import { Refus } from '../commun/champs';
import { PiedFeuille } from './sondages';
import './sondages.css';

export function MomentEnvoi({ programmer, fermer }: { programmer: (quand: Date) => Promise<boolean>; fermer: () => void }) {
  const maintenant = new Date();
  const [libre, setLibre] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const choisir = async (quand: Date | null) => {
    if (!quand) return setRefus('Choisissez un moment à venir.');
    if (envoi) return;
    setRefus(null);
    setEnvoi(true);
    const fait = await programmer(quand);
    setEnvoi(false);
    if (fait) fermer();
  };
  return (
    <form
      class="feuille-fil"
      aria-label="Moment de l'envoi"
      noValidate
      onSubmit={(e) => (e.preventDefault(), void choisir(A.momentLibre(libre, new Date())))}
      onKeyDown={(e) => e.key === 'Escape' && fermer()}
    >
      <h3>Moment de l'envoi</h3>
      <span class="moments-envoi">
        {A.momentsEnvoi(maintenant).map((m) => (
          <button key={m.libelle} type="button" class="bouton" disabled={envoi} aria-label={`${m.libelle}, ${A.texteMoment(m.quand.toISOString(), maintenant)}`} onClick={() => void choisir(m.quand)}>
            {m.libelle}
          </button>
        ))}
      </span>
      <label class="champ">
        Autre moment
        <input type="datetime-local" value={libre} min={A.valeurChampMoment(maintenant)} onInput={(e) => setLibre((e.target as HTMLInputElement).value)} />
      </label>
      <Refus texte={refus} />
      <PiedFeuille fermer={fermer} valider="Programmer" desactive={envoi || !libre} />
    </form>
  );
}

/** A scheduled message's line: when it leaves, and the way to cancel it before. */
export function LigneProgramme({ pour, annuler }: { pour: string; annuler: () => void }) {
  return (
    <span class="detail-ligne">
      {`Programmé · ${A.texteMoment(pour, new Date())}`}{' '}
      <button class="lien" onClick={annuler}>
        Annuler l'envoi
      </button>
    </span>
  );
}
