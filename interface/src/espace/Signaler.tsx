// "Signaler {nom}" in a personal conversation: the ticked messages of the other member leave the device
// with a proof that they came from that sender; nothing is posted unless every ticked message has its
// proof and the service accepted each one as coming from that sender.
import { useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { Entete, erreurE2e } from './commun';
import type { MessageAffiche } from './regles';
import { ErreurEtat } from '../commun/champs';
import { retenirDecision } from './relation';

export const texteNonAuthentifie = "Ce message n'a pas pu être authentifié : il n'a pas été envoyé.";

const motifs = [
  ['Arnaque', 'usurpation'],
  ['Harcèlement', 'harcelement'],
  ['Autre', 'autre'],
] as const;

export function sousTitreChoix(n: number): string {
  return n === 0 ? 'Aucun message choisi' : n === 1 ? '1 message choisi' : `${n} messages choisis`;
}

export function SignalerPersonnel({ nom, compte, conversation, messages }: { nom: string; compte: string; conversation: string; messages: MessageAffiche[] }) {
  const c = useCoquille();
  const [coches, setCoches] = useState<string[]>([]);
  const [motif, setMotif] = useState<string | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);

  const envoyer = async () => {
    if (!coches.length) return setErreur('Cochez au moins un message');
    if (!motif) return setErreur('Choisissez un motif');
    setErreur(null);
    setEnvoi(true);
    try {
      let preuves: unknown;
      try {
        preuves = await c.executerSilencieux('e2e_preuves_signalement', { conversationId: conversation, messages: coches });
      } catch (e) {
        return setErreur(erreurE2e(e));
      }
      if (!Array.isArray(preuves) || preuves.length !== coches.length) return setErreur(texteNonAuthentifie);
      for (const preuve of preuves) {
        const r = await requeteV2<{ ok?: unknown; expediteurCompteId?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/e2e/signalements/preuve', {
          corps: { preuve },
          fonction: 'e2e',
        });
        if (r.etat === 'indisponible') return setErreur('Le signalement chiffré n\'est pas encore disponible sur votre service.');
        if (r.etat !== 'ok' || r.v?.ok !== true || (r.v.expediteurCompteId !== undefined && r.v.expediteurCompteId !== compte)) return setErreur(texteNonAuthentifie);
      }
      const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/signaler', {
        corps: { compte, motif, conversation, preuves },
      });
      if (r.etat === 'indisponible') return setErreur('Le signalement n\'est pas encore disponible sur votre service.');
      if (r.etat !== 'ok') return setErreur(r.message);
      retenirDecision(compte, { signale: true });
      c.message("Signalement envoyé à l'équipe de modération.");
      c.retour();
    } finally {
      setEnvoi(false);
    }
  };

  return (
    <div class="ecran-espace signaler-espace">
      <Entete titre={`Signaler ${nom}`} sousTitre={sousTitreChoix(coches.length)} />
      <p>
        Seuls les messages cochés seront envoyés à l'équipe de modération, lisibles, avec une preuve qu'ils viennent bien de cet expéditeur. Rien d'autre de la conversation ne
        quitte votre téléphone.
      </p>
      <ul class="liste-espace">
        {messages.map((m) => (
          <li key={m.id}>
            <label class="case">
              <input
                type="checkbox"
                disabled={m.moi}
                checked={coches.includes(m.id)}
                onChange={(e) => {
                  const oui = (e.target as HTMLInputElement).checked;
                  setCoches((l) => (oui ? [...l, m.id] : l.filter((x) => x !== m.id)));
                }}
              />
              {`${m.auteur} : ${m.texte ?? m.piece?.nom ?? ''}`}
            </label>
          </li>
        ))}
      </ul>
      <fieldset class="motifs">
        <legend>Motif</legend>
        {motifs.map(([libelle, valeur]) => (
          <label key={valeur} class="case">
            <input type="radio" name="motif" checked={motif === valeur} onChange={() => setMotif(valeur)} />
            {libelle}
          </label>
        ))}
      </fieldset>
      <ErreurEtat texte={erreur} />
      <button class="bouton rouge" disabled={envoi} onClick={envoyer}>
        Envoyer le signalement
      </button>
    </div>
  );
}
