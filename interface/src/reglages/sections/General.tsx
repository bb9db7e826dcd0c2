// General behaviour: text size, theme, forwarding, the mobile, notifications, the mini window, start-up, the
// global and call-screen shortcuts, updates and answering listen-in calls.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import type { Reglages } from '../../pont/types';
import { MonMobile, VerifierMiseAJour } from '../Appareil';
import { Bascule, Message, Propriete, useCommande, useModifier, valeurInput } from '../commun';
import { actionsRaccourcis, raccourciDepuisTouche, standardConfigure, texteRaccourci } from '../reglages';
import { Champ, objet, reglages, texte } from './champs';

function Raccourci({ action, stocke, ecrire }: { action: (typeof actionsRaccourcis)[number]; stocke: string; ecrire: (v: string) => void }) {
  const [capture, setCapture] = useState(false);
  return (
    <li class="ligne-raccourci">
      <span>{action.nom}</span>
      <kbd>{texteRaccourci(stocke)}</kbd>
      <button
        class="lien"
        aria-label={`Changer le raccourci ${action.nom}`}
        onClick={() => setCapture(true)}
        onKeyDown={(e) => {
          if (!capture) return;
          if (e.key === 'Escape') return setCapture(false);
          const r = raccourciDepuisTouche(e);
          if (!r) return;
          e.preventDefault();
          e.stopPropagation();
          setCapture(false);
          ecrire(r);
        }}
        onBlur={() => setCapture(false)}
      >
        {capture ? 'Appuyez sur la combinaison…' : 'Changer'}
      </button>
    </li>
  );
}

export function General() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const { modifier, retour } = useModifier();
  const renvoi = useCommande();
  const [numero, setNumero] = useState(texte(r.renvoi));
  const raccourcis = objet(r.raccourcis);
  const [ecoutes, setEcoutes] = useState(() => {
    try {
      return localStorage.getItem('tarvenn.ecoutes.decrocherAuto') === '1';
    } catch {
      return false;
    }
  });
  return (
    <>
      <Bascule libelle="Texte agrandi" aide="Accessibilité : tout le texte de l’application un cran plus grand." actif={r.grandTexte === true} changer={(v) => modifier({ grandTexte: v })} />
      <Champ libelle="Apparence">
        <select value={texte(r.theme) || 'systeme'} onChange={(e) => modifier({ theme: valeurInput(e) as NonNullable<Reglages['theme']> })}>
          <option value="systeme">Système</option>
          <option value="clair">Clair</option>
          <option value="sombre">Sombre</option>
        </select>
      </Champ>
      <Champ
        libelle="Renvoi des appels"
        aide={`Appels de votre ligne directe (compte d’émission) : renvoyés vers ce numéro sans sonner ici. Vide = aucun renvoi.${standardConfigure(i) ? ' Les appels du standard ne suivent pas ce renvoi : réglez « Mon mobile » ci-dessous.' : ''}`}
      >
        <input
          type="tel"
          value={numero}
          onInput={(e) => setNumero(valeurInput(e))}
          onKeyDown={(e) => {
            if (e.key === 'Enter') renvoi.lancer('renvoi', { numero: numero.trim() }, numero.trim() ? 'Renvoi enregistré.' : 'Renvoi retiré.');
          }}
        />
      </Champ>
      <Message retour={renvoi.retour} />
      {standardConfigure(i) ? <MonMobile /> : null}
      <Bascule libelle="Ouvrir la fiche à la sonnerie" actif={r.ouvrirFicheAutomatiquement === true} changer={(v) => modifier({ ouvrirFicheAutomatiquement: v })} />
      <Bascule libelle="Notifications" aide="Nom du client à l’appel entrant." actif={r.notifications !== false} changer={(v) => modifier({ notifications: v })} />
      <Bascule libelle="Mini-fenêtre toujours au-dessus" actif={r.miniToujoursDessus === true} changer={(v) => modifier({ miniToujoursDessus: v })} />
      <Bascule libelle="Démarrer au démarrage de l'ordinateur" actif={r.demarrerAvecWindows === true} changer={(v) => modifier({ demarrerAvecWindows: v })} />
      <section class="carte-reglage" aria-label="Raccourcis globaux">
        <h3>Raccourcis globaux</h3>
        <ul>
          {actionsRaccourcis.map((a) => (
            <Raccourci
              key={a.cle}
              action={a}
              stocke={typeof raccourcis[a.cle] === 'string' ? (raccourcis[a.cle] as string) : a.defaut}
              ecrire={(v) => modifier({ raccourcis: { [a.cle]: v } })}
            />
          ))}
        </ul>
      </section>
      <section class="carte-reglage" aria-label="Raccourcis de l’écran d’appel">
        <h3>Raccourcis de l’écran d’appel</h3>
        <p class="aide">Une seule touche, fenêtre au premier plan. Jamais pendant que vous écrivez (message, note, recherche).</p>
        <dl class="proprietes">
          <Propriete nom="M" valeur="Couper ou rétablir le micro" />
          <Propriete nom="H" valeur="Mettre en attente, reprendre ou basculer" />
          <Propriete nom="P" valeur="Haut-parleur" />
          <Propriete nom="C" valeur="Conférence" />
          <Propriete nom="L" valeur="Passer l’appel à Qor" />
          <Propriete nom="R" valeur="Conserver l’enregistrement" />
          <Propriete nom="Entrée" valeur="Terminer le transfert" />
          <Propriete nom="Ctrl+Entrée" valeur="Raccrocher" />
        </dl>
      </section>
      <section class="carte-reglage" aria-label="Mises à jour">
        <h3>Mises à jour</h3>
        <p>Tarvenn Phone {texte(i.version)}</p>
        <p class="aide">Une nouvelle version s’annonce ici et en haut de l’écran.</p>
        {c.natif ? <VerifierMiseAJour /> : null}
        <Bascule libelle="Mise à jour automatique" actif={r.miseAJourAuto === true} changer={(v) => modifier({ miseAJourAuto: v })} />
      </section>
      <Bascule
        libelle="Décrocher automatiquement les écoutes"
        aide="Quand vous écoutez un appel depuis la console, votre poste reçoit l’appel d’écoute : il se décroche tout seul."
        actif={ecoutes}
        changer={(v) => {
          try {
            if (v) localStorage.setItem('tarvenn.ecoutes.decrocherAuto', '1');
            else localStorage.removeItem('tarvenn.ecoutes.decrocherAuto');
            setEcoutes(v);
          } catch {
            // The choice is not kept where storage is refused.
          }
        }}
      />
      <Message retour={retour} />
    </>
  );
}
