// Recording: when calls are recorded (or the firm's imposed choice), where the files go, and the notice the
// law requires.
import { useCoquille } from '../../contexte/contexte';
import { Bascule, Message, useModifier } from '../commun';
import { objet, reglages, texte } from './champs';

export function Enregistrement() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const cabinet = objet(i.annuaire).enregistrementCabinet;
  const impose = typeof cabinet === 'string' && cabinet !== '';
  const valeur = impose ? cabinet : texte(r.enregistrement) || 'jamais';
  const d = objet(i.dorsaline);
  const { modifier, retour } = useModifier();
  const choix = [
    ['toujours', 'Toujours', 'Chaque appel décroché est enregistré ; une pastille rouge le rappelle.'],
    ['demande', 'À la demande', 'Un bouton « Conserver l’enregistrement » apparaît pendant l’appel. Sans clic, rien n’est gardé.'],
    ['jamais', 'Jamais', 'Aucun enregistrement n’est fait.'],
  ] as const;
  return (
    <>
      <fieldset class="carte-reglage" disabled={impose}>
        <legend>Enregistrer</legend>
        {choix.map(([v, nom, aide]) => (
          <label key={v} class="choix-radio">
            <input type="radio" name="enregistrement" value={v} checked={valeur === v} onChange={() => modifier({ enregistrement: v })} />
            <span class="texte-bascule">
              <span class="titre-ligne">{nom}</span>
              <span class="aide">{aide}</span>
            </span>
          </label>
        ))}
      </fieldset>
      {impose ? <p class="aide">Réglé par le cabinet : pour le changer, demandez-le au cabinet.</p> : null}
      <p>
        {d.appaire === true && d.enregistrementAccepte === true
          ? 'Les appels sont bien enregistrés puis envoyés à Dorsaline.'
          : `Les enregistrements restent sur ce poste : ${d.appaire === true ? 'Dorsaline ne les accepte pas pour ce cabinet.' : 'ce poste n’est pas relié à Dorsaline.'}`}
      </p>
      <section class="carte-reglage avertissement" aria-label="RGPD">
        <p class="titre-ligne">RGPD : annonce obligatoire.</p>
        <p>Avant d’enregistrer, le standard (SVI) doit annoncer « cet appel est susceptible d’être enregistré », et vous devez le dire au début de chaque appel sortant.</p>
      </section>
      <Bascule
        libelle="Effacer du poste après l’envoi"
        aide="Le fichier local est supprimé dès que Dorsaline en accuse réception."
        actif={r.supprimerApresEnvoi === true}
        changer={(v) => modifier({ supprimerApresEnvoi: v })}
      />
      <Message retour={retour} />
    </>
  );
}
