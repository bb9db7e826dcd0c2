// Reporting an account to the moderation team, optionally blocking it at the same time. Messages of a
// personal conversation may be joined, each with the proof of origin kept with it on this device. A group
// is reported the same way on the service that holds it, without blocking.
import { useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { texteErreur } from '../pont/lectures';
import { requeteV2, type ReponseV2 } from '../services/requetes';
import { useService } from './Contacts';
import { preuvesCompletes, texteMessagesJoints } from './regles';
import { retenirDecision } from '../espace/relation';
import { Avis } from '../commun/annonces';

const motifs = ['Indésirable', 'Harcèlement', 'Arnaque', 'Contenu choquant', 'Autre'] as const;

export const texteSansPreuve = "Ces messages ne peuvent pas être joints : l'un d'eux n'a pas de preuve d'origine sur cet appareil.";

export function Signaler({
  compte,
  nom,
  conversation = null,
  messages = [],
  groupe = null,
}: {
  compte: string;
  nom: string | null;
  conversation?: string | null;
  messages?: string[];
  groupe?: string | null;
}) {
  const c = useCoquille();
  const { requete } = useService();
  const [motif, setMotif] = useState<string | null>(null);
  const [bloquer, setBloquer] = useState(true);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<{ bloque: boolean } | null>(null);
  const qui = groupe ? (nom ? `« ${nom} »` : 'ce groupe') : nom || 'ce compte';

  const envoyer = async () => {
    if (!motif) return setRefus('Choisissez une raison.');
    if (groupe !== null) {
      if (!identifiantSur(groupe)) return setRefus('Le service ne répond pas.');
      return finir(await requete('POST', '/signaler', { corps: { conversation: groupe, motif, messages: [] }, fonction: 'moderation' }), false);
    }
    if (!identifiantSur(compte)) return setRefus('Le service ne répond pas.');
    const corps: Record<string, unknown> = { compte, motif, bloquer, messages };
    if (messages.length) {
      if (!conversation) return setRefus(texteSansPreuve);
      let preuves: Record<string, unknown>[] | null;
      try {
        preuves = preuvesCompletes(messages, await c.executerSilencieux('e2e_preuves_signalement', { conversationId: conversation, messages }));
      } catch (e) {
        return setRefus(texteErreur(e) || texteSansPreuve);
      }
      if (!preuves) return setRefus(texteSansPreuve);
      corps.conversation = conversation;
      corps.preuves = preuves;
    }
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/signaler', {
      corps,
      fonction: 'moderation',
    });
    finir(r, bloquer);
  };
  const finir = (r: ReponseV2, bloque: boolean) => {
    if (r.etat !== 'ok') {
      if (r.etat === 'refus' && r.statut === 429) return setRefus("Le signalement n'a pas été accepté (10 au plus par jour).");
      return setRefus(r.etat === 'indisponible' ? "Le signalement n'est pas encore disponible sur votre service." : r.message);
    }
    if (groupe === null) retenirDecision(compte, bloque ? { signale: true, bloque: true } : { signale: true });
    setRefus(null);
    setFait({ bloque });
  };
  const merci = "Merci. L'équipe de modération va l'examiner.";
  const apres = !fait || groupe !== null ? null : fait.bloque ? `${qui} est bloqué et ne sait pas que vous l'avez signalé.` : `${qui} ne sait pas que vous l'avez signalé.`;

  return (
    <PorteFonction fonction="moderation" quoi="Le signalement" accord="ms" titre={`Signaler ${qui}`}>
      <div class="ecran-acces">
        <Entete titre={`Signaler ${qui}`} retour={c.retour} />
        {fait ? (
          <Avis texte={['Signalement envoyé.', merci, apres].filter(Boolean).join(' ')} role="status" balise="section">
            <h3>Signalement envoyé</h3>
            <p>{merci}</p>
            {apres ? <p>{apres}</p> : null}
          </Avis>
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
            <p class="aide-acces">{texteMessagesJoints(messages.length)}</p>
            {groupe !== null ? null : (
              <label class="case">
                <input type="checkbox" checked={bloquer} onChange={(e) => setBloquer((e.target as HTMLInputElement).checked)} />
                {`Bloquer ${qui}`}
              </label>
            )}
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
