// The privacy rows of the personal space in the settings: the replacement alert when pending, the blur of
// strangers' pictures (the same device setting as the lock rows' switch), the encrypted backup with the date of its last upload, and the assistant kept out of the space.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { AlerteRemplacement } from './Alertes';
import { texteEnvoiQor, texteNonRelie } from './commun';
import { BasculeFlouInconnus } from './BasculeFlou';
import { useEspace } from './etat';
import { quandSauvegarde } from './regles';

const texteQor = 'Coupée. Résumer, traduire ou transcrire se demande message par message.';

export function LignesEspacePersonnel() {
  const c = useCoquille();
  const espace = useEspace();
  const [sauvegarde, setSauvegarde] = useState<string | null>(null);
  const [feuilleQor, setFeuilleQor] = useState(false);
  const pret = espace.genre === 'pret';
  useEffect(() => {
    if (!pret) return;
    let actif = true;
    void requeteV2<{ majLe?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/e2e/sauvegarde', { fonction: 'e2e' }).then((r) => {
      if (!actif) return;
      if (r.etat === 'ok') setSauvegarde(`Activée · dernier envoi ${quandSauvegarde(String(r.v?.majLe ?? ''), Date.now())}`);
      else if (r.etat === 'refus' && r.statut === 404) setSauvegarde('Désactivée');
      else setSauvegarde(r.etat === 'indisponible' ? 'Pas encore disponible sur votre service.' : r.message);
    });
    return () => {
      actif = false;
    };
  }, [pret]);
  const detail = pret
    ? (sauvegarde ?? '…')
    : espace.genre === 'indisponible'
      ? 'Pas encore disponible sur votre service.'
      : espace.genre === 'erreur'
        ? espace.message
        : texteNonRelie;
  return (
    <section class="carte-reglage" aria-label="Espace Personnel">
      <h3>Espace Personnel</h3>
      <AlerteRemplacement />
      <BasculeFlouInconnus aide="Les images des personnes qui ne sont pas dans vos contacts restent floutées jusqu'à ce que vous les affichiez." />
      <button class="ligne" disabled={!pret} onClick={() => c.ouvrir('codeRecuperation', {})}>
        <span class="titre-ligne">Sauvegarde chiffrée</span> <span class="detail-ligne">{detail}</span>
      </button>
      <button class="ligne" onClick={() => setFeuilleQor(true)}>
        <span class="titre-ligne">Qor dans l'espace Personnel</span> <span class="detail-ligne">{texteQor}</span>
      </button>
      {feuilleQor ? (
        <div class="carte-espace" role="dialog" aria-label="Qor dans l'espace Personnel">
          <p>{`${texteQor} ${texteEnvoiQor}`}</p>
          <button class="lien" onClick={() => setFeuilleQor(false)}>
            Fermer
          </button>
        </div>
      ) : null}
    </section>
  );
}
