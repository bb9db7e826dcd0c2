// "Ne pas déranger": the switch and its quiet-hour ranges, written to the preferences record.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Bascule, Entete, ListeRetirable, Message, type Retour, valeurInput } from '../commun';
import { joursCourts, lignesPlages } from '../preferences';
import { nePasDerangerParDefaut, plagesParDefaut, type NePasDeranger as ValeurNePasDeranger } from '../../commun/preferences';
import { usePreferences } from '../usePreferences';
import { enChargement, rouge } from './commun';

export function NePasDeranger() {
  const prefs = usePreferences();
  const [retour, setRetour] = useState<Retour | null>(null);
  const [jours, setJours] = useState<number[]>([]);
  const [de, setDe] = useState('12:00');
  const [a, setA] = useState('13:30');
  const v = prefs.valeur ? (prefs.valeur.nePasDeranger ?? nePasDerangerParDefaut()) : null;
  // A range added (or taken away) above the form moves it: the control of the form that has the keyboard
  // stays in sight, never under the tab bar.
  const formulaire = useRef<HTMLFormElement>(null);
  const nombrePlages = v?.plages.length ?? 0;
  useLayoutEffect(() => {
    const actif = document.activeElement;
    if (actif instanceof HTMLElement && formulaire.current?.contains(actif)) actif.scrollIntoView({ block: 'nearest' });
  }, [nombrePlages]);
  if (!v) return enChargement("Ne pas déranger");
  const ecrire = async (nouvelle: ValeurNePasDeranger) => {
    setRetour(null);
    const e = await prefs.ecrire('nePasDeranger', nouvelle);
    if (e) setRetour(rouge(e));
    return !e;
  };
  const lignes = lignesPlages(v.plages);
  const parDefaut = lignes.length !== v.plages.length;
  return (
    <div class="reglages">
      <Entete titre="Ne pas déranger" />
      <Bascule libelle="Ne pas déranger selon des horaires" aide="En dehors des heures du cabinet" actif={v.actif} changer={(x) => ecrire({ ...v, actif: x })} />
      <section class="carte-reglage" aria-label="Horaires">
        <h3>Horaires</h3>
        <ListeRetirable
          elements={lignes}
          cle={(l, k) => `${l.titre}-${k}`}
          classe="ligne-plage"
          ligne={(l) => (
            <>
              <span class="texte-bascule">
                <span class="titre-ligne">{l.titre}</span>{' '}
                <span class="detail-ligne">{l.detail}</span>
              </span>
              <span>{l.heures}</span>
            </>
          )}
          retirer={(k) => ecrire({ ...v, plages: parDefaut ? [] : v.plages.filter((_, j) => j !== k) })}
        />
        <form
          ref={formulaire}
          class="formulaire-reglage"
          aria-label="Ajouter une plage"
          onSubmit={async (e) => {
            e.preventDefault();
            if (!jours.length) return setRetour(rouge('Choisissez au moins un jour.'));
            const ok = await ecrire({ ...v, plages: [...v.plages, { jours: [...jours].sort((x, y) => x - y), de, a }] });
            if (ok) setJours([]);
          }}
        >
          <h3>Ajouter une plage</h3>
          <div class="puces-jours">
            {joursCourts.map((j, k) => (
              <button type="button" key={j} class="puce" aria-pressed={jours.includes(k + 1)} onClick={() => setJours(jours.includes(k + 1) ? jours.filter((x) => x !== k + 1) : [...jours, k + 1])}>
                {j}
              </button>
            ))}
          </div>
          <div class="plage-heures">
            <label class="champ-reglage">
              <span class="libelle">De</span>
              <input type="time" value={de} onInput={(e) => setDe(valeurInput(e))} />
            </label>
            <label class="champ-reglage">
              <span class="libelle">à</span>
              <input type="time" value={a} onInput={(e) => setA(valeurInput(e))} />
            </label>
          </div>
          <p class="aide">Une plage dont la fin précède le début passe minuit</p>
          <button type="submit" class="bouton principal">
            Ajouter
          </button>
        </form>
        <button class="lien" onClick={() => ecrire({ ...v, plages: plagesParDefaut.map((p) => ({ ...p, jours: [...p.jours] })) })}>
          Revenir aux heures du cabinet
        </button>
      </section>
      <section class="carte-reglage" aria-label="Laisser passer">
        <h3>Laisser passer</h3>
        <Bascule libelle="Mon équipe" aide="Laisser passer mon équipe" actif={v.laisserPasser.equipe} changer={(x) => ecrire({ ...v, laisserPasser: { ...v.laisserPasser, equipe: x } })} />
        <Bascule libelle="Appels répétés" aide="Même personne, deux fois en 3 minutes" actif={v.laisserPasser.appelsRepetes} changer={(x) => ecrire({ ...v, laisserPasser: { ...v.laisserPasser, appelsRepetes: x } })} />
      </section>
      <p class="aide">Pendant ces horaires, votre statut passe à « Absent » et les appels vont à l'accueil ou à Qor, selon le cabinet.</p>
      <Message retour={retour} />
    </div>
  );
}
