// "Protéger Tarvenn" and the lock code's three steps (the current code, the new one, its confirmation).
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { clePasskey, cleReglagesAppareil, lireReglagesAppareil } from '../../contexte/verrou';
import { texteErreur } from '../../pont/lectures';
import { Entete, Message, type Retour, valeurInput } from '../commun';
import { type EtapeCode, suiteRefusCode } from '../preferences';
import { ecrireReglagesAppareil, lireStockage, neutre, nomBiometrie, rouge } from './commun';

interface EtatCode {
  defini?: boolean;
}

function useEtatCode(): [EtatCode | null, () => void] {
  const c = useCoquille();
  const [etat, setEtat] = useState<EtatCode | null>(null);
  const lire = () => {
    c.executerSilencieux('code_app_etat', {})
      .then((r) => setEtat(r ?? {}))
      .catch(() => setEtat({}));
  };
  useEffect(lire, []);
  return [etat, lire];
}

export function ProtegerTarvenn() {
  const c = useCoquille();
  const [code] = useEtatCode();
  const [verrouillage, setVerrouillage] = useState<boolean | null>(null);
  useEffect(() => {
    c.executerSilencieux('biometrie_etat', {})
      .then((r) => setVerrouillage(r?.verrouillage === true))
      .catch(() => setVerrouillage(false));
  }, []);
  const passkey = lireStockage(clePasskey) !== null;
  return (
    <div class="reglages">
      <Entete titre="Protéger Tarvenn" />
      <ul class="groupe-reglages">
        <li>
          <button class="ligne rangee-reglage" onClick={() => c.ouvrir('biometrie')}>
            <span class="titre-ligne">Connexion par {nomBiometrie}</span>{' '}
            <span class="detail-ligne">{passkey ? 'Activée' : verrouillage ? 'À régler' : 'Désactivée'}</span>
          </button>
        </li>
        <li>
          <button class="ligne rangee-reglage" onClick={() => c.ouvrir('verrou')}>
            <span class="titre-ligne">Code Tarvenn</span>{' '}
            <span class="detail-ligne">{code === null ? '…' : code.defini ? 'Défini' : 'Non défini'}</span>
          </button>
        </li>
      </ul>
      <p class="aide">Le code et l'empreinte déverrouillent Tarvenn et confirment les actions sensibles.</p>
    </div>
  );
}

const titresEtapes: Record<EtapeCode, [string, string]> = {
  actuel: ['Saisissez votre code actuel', 'Code actuel'],
  nouveau: ['Choisissez un nouveau code à 4 chiffres', 'Code'],
  confirmation: ['Saisissez-le une seconde fois', 'Confirmer le code'],
};

export function CodeTarvenn({ apres }: { apres?: () => void }) {
  const c = useCoquille();
  const [etat, relire] = useEtatCode();
  const [etape, setEtape] = useState<EtapeCode | null>(null);
  const [saisie, setSaisie] = useState('');
  const [ancien, setAncien] = useState<string | null>(null);
  const [nouveau, setNouveau] = useState('');
  const [retour, setRetour] = useState<Retour | null>(null);
  const [enCours, setEnCours] = useState(false);
  const changer = etat?.defini === true;
  const annuler = () => {
    setEtape(null);
    setSaisie('');
    setAncien(null);
    setNouveau('');
  };
  const continuer = async (e: Event) => {
    e.preventDefault();
    if (!/^\d{4}$/.test(saisie) || !etape) return;
    setRetour(null);
    if (etape === 'actuel') {
      setAncien(saisie);
      setSaisie('');
      return setEtape('nouveau');
    }
    if (etape === 'nouveau') {
      setNouveau(saisie);
      setSaisie('');
      return setEtape('confirmation');
    }
    if (saisie !== nouveau) {
      setSaisie('');
      setNouveau('');
      setRetour(rouge('Les deux codes ne sont pas identiques. Recommencez.'));
      return setEtape('nouveau');
    }
    setEnCours(true);
    try {
      await c.executerSilencieux('code_app_definir', { code: nouveau, ...(changer && ancien !== null ? { ancien } : {}) });
      const appareil = lireReglagesAppareil(lireStockage(cleReglagesAppareil));
      ecrireReglagesAppareil({ ...appareil, verrou: { ...appareil.verrou, actif: true } });
      annuler();
      setRetour(neutre('Code Tarvenn enregistré.'));
      apres?.();
      relire();
    } catch (err) {
      const suite = suiteRefusCode(texteErreur(err));
      setRetour(rouge(suite.texte));
      setSaisie('');
      if (suite.etape) {
        if (suite.etape === 'actuel') setAncien(null);
        if (suite.etape !== 'confirmation') setNouveau('');
        setEtape(suite.etape === 'actuel' && !changer ? 'nouveau' : suite.etape);
      }
    } finally {
      setEnCours(false);
    }
  };
  const retirer = async () => {
    setRetour(null);
    try {
      await c.executerSilencieux('code_app_effacer', {});
      setRetour(neutre('Code Tarvenn retiré.'));
      relire();
    } catch (err) {
      const t = texteErreur(err);
      setRetour(rouge(t.includes('BLOQUE') ? 'Des erreurs sont comptées : saisissez d\'abord votre code, ou patientez.' : t.includes('VERROUILLE') ? 'Code bloqué : reconnectez-vous avec le code reçu par SMS' : "Le code n'a pas pu être réglé."));
    }
  };
  return (
    <div class="reglages code-tarvenn">
      <Entete titre="Code Tarvenn" />
      <p class="aide">Le code déverrouille Tarvenn quand l'empreinte ne marche pas et confirme les actions sensibles.</p>
      {etape ? (
        <form class="formulaire-reglage" onSubmit={continuer}>
          <h3>{titresEtapes[etape][0]}</h3>
          <label class="champ-reglage">
            <span class="libelle">{titresEtapes[etape][1]}</span>
            <input
              type="password"
              inputMode="numeric"
              autocomplete="off"
              maxLength={4}
              value={saisie}
              disabled={enCours}
              onInput={(e) => setSaisie(valeurInput(e).replace(/\D/g, '').slice(0, 4))}
            />
          </label>
          <div class="actions-reglage">
            <button type="submit" class="bouton principal" disabled={saisie.length !== 4 || enCours}>
              {etape === 'confirmation' ? 'Enregistrer le code' : 'Continuer'}
            </button>
            <button type="button" class="bouton" onClick={annuler}>
              Annuler
            </button>
          </div>
        </form>
      ) : etat === null ? null : changer ? (
        <div class="actions-reglage">
          <button class="bouton" onClick={() => setEtape('actuel')}>
            Changer le code
          </button>
          <button class="bouton rouge" onClick={retirer}>
            Retirer le code
          </button>
        </div>
      ) : (
        <button class="bouton principal" onClick={() => setEtape('nouveau')}>
          Définir un code à 4 chiffres
        </button>
      )}
      <Message retour={retour} />
    </div>
  );
}
