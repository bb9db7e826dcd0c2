// The bar that brings the user back to the current call while its screen is not on top.
import { useCoquille } from '../contexte/contexte';
import type { AppelInstantane } from '../pont/types';
import { appelCourant } from '../contexte/appels';
import { debutAppel, ligneEtat, nomAffiche } from './appel';
import { geste } from './geste';
import { useDuree } from './useDuree';
import { Icone } from '../contexte/Icone';
import { BandeauDoubleAppel } from './DoubleAppel';

/** The current call while neither its screen nor its transfer screen is on top; else nothing. */
export function appelARetrouver(c: ReturnType<typeof useCoquille>): AppelInstantane | undefined {
  const a = appelCourant(c.instantane.appels ?? []);
  if (!a) return undefined;
  const pile = c.nav.piles[c.nav.onglet];
  const sommet = pile[pile.length - 1]?.cle;
  if (sommet === `appel:${a.id}` || sommet === `transferer:${a.id}`) return undefined;
  return a;
}

/** Whether a call's screen is on top, which then shows a second call's banner itself. */
function ecranAppelAuSommet(c: ReturnType<typeof useCoquille>): boolean {
  const pile = c.nav.piles[c.nav.onglet];
  return !!pile[pile.length - 1]?.cle.startsWith('appel:');
}

export function BarreAppel() {
  const c = useCoquille();
  const a = appelARetrouver(c);
  const duree = useDuree(a ? debutAppel(a) : null);
  // Under the bar, or alone where another call screen (a transfer) is on top.
  const doubleAppel = ecranAppelAuSommet(c) ? null : <BandeauDoubleAppel />;
  if (!a) return doubleAppel;
  const nom = nomAffiche(a, c.instantane.annuaire);
  return (
    <>
      {/* The region says the phase too: a call on hold is not "en cours" to a reader landing here. */}
      <div class="barre-appel" role="region" aria-label={a.phase === 'attente' ? 'Appel en attente' : 'Appel en cours'}>
        <button class="ligne retour-appel" onClick={() => c.ouvrir('appel', { id: a.id })}>
          {`${ligneEtat(a, c.bureau)} · ${nom}`} <span class="duree">{duree}</span>
          {c.bureau ? ' · revenir à l’appel' : ''}
        </button>
        {/* On the desktop the call card beside the list holds mute and hang-up: each control has one place. */}
        {c.bureau ? null : (
          <>
            <button class="bouton" aria-pressed={a.muet ? 'true' : 'false'} onClick={() => geste(c.message, 'muet', { id: a.id, actif: !a.muet })}>
              <Icone nom={a.muet ? 'microCoupe' : 'micro'} />
              <span class="texte-barre">{a.muet ? 'Réactiver le micro' : 'Couper le micro'}</span>
            </button>
            <button class="bouton rouge" onClick={() => geste(c.message, 'raccrocher', { id: a.id })}>
              <Icone nom="raccrocher" />
              <span class="texte-barre">Raccrocher</span>
            </button>
          </>
        )}
      </div>
      {doubleAppel}
    </>
  );
}
