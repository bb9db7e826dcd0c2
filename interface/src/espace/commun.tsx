// What every screen of the personal space shares: the frame that shows the space's state (feature
// absent, failure, not linked yet, or the space of another account with its reset), the owner's
// confirmation before a sensitive action, and the error text of a failed command.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { useCoquille } from '../contexte/contexte';
import { texteErreurChiffrement } from '../pont/lectures';
import { oublierEspace, useEspace, type EtatEspace } from './etat';
import { Entete as EnteteEcran, ErreurEtat } from '../commun/champs';
import { Avis } from '../commun/annonces';

export const texteChiffre =
  "Les messages et les appels de cette conversation sont chiffrés de bout en bout. Personne d'autre, pas même Tarvenn, ne peut les lire ni les écouter.";
export const texteRemplacement =
  "Une demande de remplacement de votre clé a été faite. Si ce n'est pas vous, annulez-la maintenant : sinon elle prendra effet dans 7 jours.";
export const texteNonRelie = "L'espace Personnel chiffré n'est pas encore ouvert sur cet appareil.";
export const texteBiometrieAnnulee = "Confirmation biométrique annulée : rien n'a été fait.";
/** The assistant is off in the space: what it costs to send one message to it anyway. */
export const texteEnvoiQor = 'Ce message sera envoyé à Qor pour traitement. Il sort alors du chiffrement de bout en bout, pour ce message seulement.';

export const erreurE2e = texteErreurChiffrement;

/** Inside the program the owner confirms first (polkit on this host); a refusal stops with its text. */
export async function confirmerProprietaire(c: Coquille, raison: string): Promise<boolean> {
  if (!c.natif) return true;
  try {
    const r = await c.executerSilencieux('biometrie_confirmer', { raison });
    if (r === true || (r && typeof r === 'object' && r.ok === true)) return true;
  } catch {
    // Refused or impossible: same answer.
  }
  c.message(texteBiometrieAnnulee, 'rouge');
  return false;
}

/** The not-linked notice, with the way to link this device. */
export function NonRelie() {
  const c = useCoquille();
  return (
    <Avis texte={texteNonRelie} role="status" balise="div" classe="etat-espace">
      <p>{texteNonRelie}</p>
      <button class="bouton" onClick={() => c.ouvrir('nouvelAppareil', {})}>
        Relier ce téléphone
      </button>
    </Avis>
  );
}

/** A code typed in six groups of four (linking and recovery codes). */
export function ChampCode({ libelle, code, changer }: { libelle: string; code: string; changer: (c: string) => void }) {
  return (
    <label>
      {libelle}
      <input value={code} placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" autocomplete="off" spellcheck={false} onInput={(e) => changer((e.target as HTMLInputElement).value)} />
    </label>
  );
}

export function Entete({ titre, sousTitre }: { titre: string; sousTitre?: string | null }) {
  return <EnteteEcran titre={titre} sousTitre={sousTitre} retour={useCoquille().retour} />;
}

const texteAutreCompte = "L'espace Personnel chiffré de cet ordinateur appartient à un autre compte.";

function Reinitialiser() {
  const c = useCoquille();
  const [confirme, setConfirme] = useState(false);
  const [efface, setEfface] = useState(false);
  const effacer = async () => {
    setEfface(true);
    try {
      await c.executer('e2e_effacer_local', {});
      oublierEspace();
      window.location.reload();
    } catch {
      setEfface(false);
    }
  };
  return (
    <Avis texte={texteAutreCompte} role="status" balise="div" classe="etat-espace">
      <p>{texteAutreCompte}</p>
      {!confirme ? (
        <button class="bouton" onClick={() => setConfirme(true)}>
          Réinitialiser sur cet ordinateur
        </button>
      ) : (
        <div role="dialog" aria-label="Réinitialiser sur cet ordinateur" class="carte-espace">
          <p>Les messages chiffrés de l'ancien compte enregistrés sur cet ordinateur seront effacés. Sa sauvegarde, s'il en a une, reste restaurable.</p>
          <button class="bouton rouge" disabled={efface} onClick={effacer}>
            {efface ? 'Effacement…' : 'Effacer et repartir'}
          </button>
          <button class="lien" onClick={() => setConfirme(false)}>
            Annuler
          </button>
        </div>
      )}
    </Avis>
  );
}

/** Shows the space's state instead of `children` unless it is ready (or waiting to be linked, when the
 * screen takes that state itself). */
export function Cadre({
  notice = "L'espace Personnel chiffré",
  aRelierAdmis = false,
  children,
}: {
  notice?: string;
  aRelierAdmis?: boolean;
  children: (e: Extract<EtatEspace, { genre: 'pret' | 'a_relier' }>) => ComponentChildren;
}) {
  const e = useEspace();
  switch (e.genre) {
    case 'lecture':
      return (
        <p class="detail-ligne" aria-busy="true">
          Ouverture de l'espace Personnel…
        </p>
      );
    case 'indisponible':
      return (
        <Avis texte={`${notice} n'est pas encore disponible sur votre service.`} role="status" classe="etat-espace" />
      );
    case 'erreur':
      if (e.message.includes('relié à un autre compte')) return <Reinitialiser />;
      return <ErreurEtat texte={e.message} />;
    case 'a_relier':
      if (!aRelierAdmis) return <NonRelie />;
      return <>{children(e)}</>;
    case 'pret':
      return <>{children(e)}</>;
  }
}
