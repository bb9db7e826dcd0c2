// What a personal conversation shows above its messages: the pending replacement of the user's own key,
// a contact's changed key, a conversation blocked on this device, or else the end-to-end note, which folds
// to one line once read.
import { useAvisRepliable } from '../contexte/avisRepliables';
import { useCoquille } from '../contexte/contexte';
import { erreurE2e, texteChiffre, texteRemplacement } from './commun';
import { oublierAlerte, oublierRemplacement, useAlertes } from './etat';
import { Avis } from '../commun/annonces';

export function AlerteRemplacement() {
  const c = useCoquille();
  const a = useAlertes();
  if (!a.remplacementMoi) return null;
  const annuler = async () => {
    try {
      await c.executerSilencieux('e2e_annuler_remplacement', {});
      oublierRemplacement();
      c.message('Remplacement annulé : votre clé reste la même.');
    } catch (e) {
      c.message(erreurE2e(e), 'rouge');
    }
  };
  return (
    <Avis texte={`Remplacement de votre clé demandé. ${texteRemplacement}`} role="alert" balise="div" classe="alerte-espace rouge">
      <strong>Remplacement de votre clé demandé</strong>
      <p>{texteRemplacement}</p>
      <button class="bouton rouge" onClick={annuler}>
        Ce n'est pas moi
      </button>
    </Avis>
  );
}

export function AlertesConversation({ conversation, autres }: { conversation: string; autres: { compteId: string; nom: string }[] }) {
  const c = useCoquille();
  const a = useAlertes();
  const verifier = (contact: string) => c.ouvrir('codeSecurite', { conversation, contact });
  const changees = a.cles.filter((k) => autres.some((m) => m.compteId === k.compteId));
  return (
    <div class="alertes-espace">
      <AlerteRemplacement />
      {a.bloquees.includes(conversation) ? (
        <Avis texte="Un appareil non vérifié a été ajouté à cette conversation : elle est bloquée sur ce téléphone." role="alert" classe="alerte-espace rouge" />
      ) : null}
      {changees.map((k) => {
        const nom = autres.find((m) => m.compteId === k.compteId)?.nom ?? 'ce contact';
        const prenom = nom.split(' ')[0];
        const accepter = async () => {
          try {
            await c.executerSilencieux('e2e_accepter_nouvelle_cle', { contact: k.compteId });
            oublierAlerte(k.compteId);
          } catch (e) {
            c.message(erreurE2e(e), 'rouge');
          }
        };
        const titre = `Le code de sécurité de ${prenom} a changé`;
        const conseil = k.etaitVerifie
          ? `Vous aviez vérifié ${prenom}. Avant de continuer, comparez de nouveau le code de sécurité avec ${prenom}, en personne ou par un autre moyen sûr : si ce n'est pas ${prenom} qui a changé de téléphone, quelqu'un pourrait se faire passer pour elle ou lui.`
          : "Elle a peut-être réinstallé l'application ou changé de téléphone. Comparez de nouveau le code avant d'échanger quelque chose de sensible.";
        return (
          <Avis key={k.compteId} texte={`${titre}. ${conseil}`} role="alert" balise="div" classe="alerte-espace">
            <strong>{titre}</strong>
            <p>{conseil}</p>
            <button class="bouton" onClick={() => verifier(k.compteId)}>
              Vérifier le code
            </button>
            {!k.etaitVerifie && k.aConfirmer ? (
              <button class="bouton" onClick={accepter}>
                Accepter la nouvelle clé
              </button>
            ) : null}
          </Avis>
        );
      })}
      {!a.remplacementMoi && !changees.length ? <NoteChiffrement conversation={conversation} verifier={autres.length === 1 ? () => verifier(autres[0].compteId) : null} /> : null}
    </div>
  );
}

/** The end-to-end note: in full until read, then one line that unfolds it; "Vérifier" stays on that line. */
function NoteChiffrement({ conversation, verifier }: { conversation: string; verifier: (() => void) | null }) {
  const { replie, basculer } = useAvisRepliable('chiffrement', conversation);
  return (
    <p class={replie ? 'note-espace repliee' : 'note-espace'}>
      <button class="lien titre-note" aria-expanded={!replie} onClick={basculer}>
        <strong>Chiffré de bout en bout</strong>
      </button>{' '}
      {replie ? null : <>{texteChiffre} </>}
      {verifier ? (
        <button class="lien" onClick={verifier}>
          Vérifier
        </button>
      ) : null}
    </p>
  );
}
