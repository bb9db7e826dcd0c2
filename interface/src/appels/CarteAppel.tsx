// The desktop call card: while a call is current and its screen is not on top, the call with its duration
// and state, and the buttons mute, hold or resume, hand over to Qor, transfer and hang up.
import { useCoquille } from '../contexte/contexte';
import { debutAppel, nomAffiche } from './appel';
import { appelARetrouver } from './BarreAppel';
import { attente as basculer, geste, versQor } from './geste';
import { useDuree } from './useDuree';
import { Icone } from '../contexte/Icone';

export function CarteAppel() {
  const c = useCoquille();
  const a = appelARetrouver(c);
  const duree = useDuree(a ? debutAppel(a) : null);
  if (!a || !c.bureau) return null;
  const nom = nomAffiche(a, c.instantane.annuaire);
  const attente = a.phase === 'attente';
  return (
    <section class="carte-appel" role="region" aria-label="Appel">
      <button class="ligne" onClick={() => c.ouvrir('appel', { id: a.id })}>
        <span class="titre-ligne">{nom}</span>
        <span class="detail-ligne">
          <span class="duree">{duree}</span> {attente ? 'en attente' : 'en appel'}
        </span>
      </button>
      <div class="rangee">
        <button class="bouton" aria-pressed={a.muet ? 'true' : 'false'} onClick={() => geste(c.message, 'muet', { id: a.id, actif: !a.muet })}>
          <Icone nom={a.muet ? 'microCoupe' : 'micro'} />
          Muet
        </button>
        <button class="bouton" onClick={() => basculer(c, a.id, !attente)}>
          {attente ? 'Reprendre' : 'Mettre en attente'}
        </button>
        <button class="bouton" onClick={() => versQor(c, a.id)}>
          <Icone nom="qor" />
          Passer à Qor
        </button>
        <button class="bouton" onClick={() => c.ouvrir('transferer', { id: a.id })}>
          <Icone nom="transferer" />
          Transférer
        </button>
        <button class="bouton rouge" onClick={() => geste(c.message, 'raccrocher', { id: a.id })}>
          <Icone nom="raccrocher" />
          Raccrocher
        </button>
      </div>
    </section>
  );
}
