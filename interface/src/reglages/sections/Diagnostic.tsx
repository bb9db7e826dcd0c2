// Diagnostic: the technical identifiers, the switch's media relay and the keep-alive interval.
import { useCoquille } from '../../contexte/contexte';
import { Message, Propriete, useModifier } from '../commun';
import { bornes } from '../reglages';
import { ChampNombre, objet, reglages, texte } from './champs';

export function Diagnostic() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const reseau = objet(r.reseau);
  const { modifier, retour } = useModifier();
  const relais = texte(objet(i.poste).relaisMedia);
  return (
    <>
      <p class="aide">Pour le dépannage, avec le cabinet ou le support. Rien à régler au quotidien.</p>
      <details class="carte-reglage">
        <summary>Identifiants techniques</summary>
        <dl class="proprietes">
          <Propriete nom="Standard" valeur={texte(objet(i.standard).identite) || '—'} />
          <Propriete nom="Compte d’émission" valeur={texte(objet(i.compteSip).identite) || '—'} />
          <Propriete nom="Version" valeur={texte(i.version) || '—'} />
          <Propriete nom="Réseau" valeur={[texte(reseau.stun) && `STUN ${texte(reseau.stun)}`, texte(reseau.turn) && `TURN ${texte(reseau.turn)}`, reseau.ice === true ? 'ICE' : ''].filter(Boolean).join(' · ') || '—'} />
        </dl>
      </details>
      <section class="carte-reglage" aria-label="Relais média du standard">
        <p class="titre-ligne">Relais média du standard</p>
        <p>{relais || 'Aucun (non fourni par le standard)'}</p>
      </section>
      <ChampNombre
        libelle="Maintien de la connexion"
        unite="s"
        aide="0, la valeur par défaut, n’en envoie aucun : ne changez cette valeur que sur conseil du support."
        valeur={typeof reseau.keepalive === 'number' ? reseau.keepalive : 0}
        borne={bornes.keepalive}
        envoyer={(n) => modifier({ reseau: { keepalive: n } })}
      />
      <Message retour={retour} />
    </>
  );
}
