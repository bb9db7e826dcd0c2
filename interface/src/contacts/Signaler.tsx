// Reporting an account to the moderation team, optionally blocking it at the same time.
import { useState } from 'preact/hooks';
import { Entete, Refus } from '../acces/champs';
import { identifiantSur } from '../clients/fiche';
import { useCoquille } from '../coquille/contexte';
import { PorteFonction } from '../coquille/PorteFonction';
import { requeteV2 } from '../services/requetes';

const motifs = ['Indésirable', 'Harcèlement', 'Arnaque', 'Contenu choquant', 'Autre'] as const;

export function Signaler({ compte, nom }: { compte: string; nom: string | null }) {
  const c = useCoquille();
  const [motif, setMotif] = useState<string | null>(null);
  const [bloquer, setBloquer] = useState(true);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<{ bloque: boolean } | null>(null);
  const qui = nom || 'ce compte';

  const envoyer = async () => {
    if (!motif) return setRefus('Choisissez une raison.');
    if (!identifiantSur(compte)) return setRefus('Le service ne répond pas.');
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/signaler', {
      corps: { compte, motif, bloquer, messages: [] },
      fonction: 'moderation',
    });
    if (r.etat !== 'ok') {
      if (r.etat === 'refus' && r.statut === 429) return setRefus("Le signalement n'a pas été accepté (10 au plus par jour).");
      return setRefus(r.etat === 'indisponible' ? "Le signalement n'est pas encore disponible sur votre service." : r.message);
    }
    setRefus(null);
    setFait({ bloque: bloquer });
  };

  return (
    <PorteFonction fonction="moderation" quoi="Le signalement" titre={`Signaler ${qui}`}>
      <div class="ecran-acces">
        <Entete titre={`Signaler ${qui}`} retour={c.retour} />
        {fait ? (
          <section role="status">
            <h3>Signalement envoyé</h3>
            <p>Merci. L'équipe de modération va l'examiner.</p>
            <p>{fait.bloque ? `${qui} est bloqué et ne sait pas que vous l'avez signalé.` : `${qui} ne sait pas que vous l'avez signalé.`}</p>
          </section>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void envoyer();
            }}
          >
            <fieldset>
              <legend>Pourquoi ce signalement ?</legend>
              {motifs.map((m) => (
                <label key={m} class="case">
                  <input type="radio" name="motif" checked={motif === m} onChange={() => setMotif(m)} />
                  {m}
                </label>
              ))}
            </fieldset>
            <p class="aide-acces">Aucun message joint</p>
            <label class="case">
              <input type="checkbox" checked={bloquer} onChange={(e) => setBloquer((e.target as HTMLInputElement).checked)} />
              {`Bloquer ${qui}`}
            </label>
            <Refus texte={refus} />
            <button class="bouton rouge" type="submit">
              Signaler
            </button>
          </form>
        )}
      </div>
    </PorteFonction>
  );
}
