// Quick replies and labels: the entries the composer and the threads offer, written to the preferences
// record.
import { useCoquille } from '../../contexte/contexte';
import { Entete } from '../commun';
import { usePreferences } from '../usePreferences';

export function ReponsesRapides() {
  const c = useCoquille();
  const prefs = usePreferences();
  const liste = prefs.valeur?.reponsesRapides ?? [];
  return (
    <div class="reglages">
      <Entete titre="Réponses rapides" />
      {c.capacites && !c.capacites.fonctions.has('reponsesRapides') ? (
        <p>Les réponses rapides ne sont pas encore disponibles sur votre service.</p>
      ) : (
        <>
          <p class="aide">Tapez « / » dans un message pour les insérer.</p>
          {prefs.valeur && !liste.length ? <p>Aucune réponse rapide pour l'instant.</p> : null}
          <ul>
            {liste.map((r) => (
              <li key={r.raccourci} class="ligne-annuaire">
                <span class="titre-ligne">/{r.raccourci}</span> <span class="detail-ligne">{r.texte}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

export function Etiquettes() {
  const c = useCoquille();
  const prefs = usePreferences();
  const liste = prefs.valeur?.etiquettes ?? [];
  return (
    <div class="reglages">
      <Entete titre="Étiquettes" />
      {c.capacites && !c.capacites.fonctions.has('etiquettes') ? (
        <p>Les étiquettes ne sont pas encore disponibles sur votre service.</p>
      ) : (
        <>
          <p class="aide">Posez-les depuis « … » dans l'en-tête d'un fil.</p>
          {prefs.valeur && !liste.length ? <p>Aucune étiquette pour l'instant.</p> : null}
          <ul>
            {liste.map((e) => (
              <li key={e.id} class="ligne-annuaire">
                <span class={`pastille-etiquette ${e.couleur}`} aria-hidden="true" /> {e.nom}
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
