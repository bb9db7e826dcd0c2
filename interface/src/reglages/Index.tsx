// The settings index "Paramètres" in its four groups, and "Poste et standard" with its status row and one
// row per section.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteNonDisponible, texteServiceInjoignable, type Accord } from '../contexte/PorteFonction';
import type { NomFonction } from '../services/fonctions';
import { Entete } from './commun';
import { etatAbsence, valeurNePasDeranger } from './preferences';
import { usePreferences } from './usePreferences';
import { dorsalineApplicable, lignePoste, sections, sousTitrePoste, standardConfigure, type IdSection } from './reglages';
import type { NomEcran } from '../contexte/registre';
import { Avis } from '../commun/annonces';

/** A row of the index; a greyed one says why (`raison`) in place of its usual detail. */
function Rangee({ titre, detail, ouvrir, desactive, raison }: { titre: string; detail?: ComponentChildren; ouvrir: () => void; desactive?: boolean; raison?: string | null }) {
  return (
    <li>
      <button class="ligne rangee-reglage" disabled={desactive || !!raison} onClick={ouvrir}>
        <span class="titre-ligne">{titre}</span>{' '}
        {raison ? <span class="detail-ligne raison-ligne">{raison}</span> : detail ? <span class="detail-ligne">{detail}</span> : null}
      </button>
    </li>
  );
}

export function IndexReglages() {
  const c = useCoquille();
  const prefs = usePreferences();
  const [protection, setProtection] = useState<boolean>(false);
  useEffect(() => {
    let vivant = true;
    Promise.allSettled([c.executerSilencieux('biometrie_etat', {}), c.executerSilencieux('code_app_etat', {})]).then(() => vivant && setProtection(true));
    return () => {
      vivant = false;
    };
  }, []);
  // Why a row is greyed: its feature is absent from the service, or the service does not answer; null
  // while the features are unknown or present.
  const raison = (f: NomFonction, quoi: string, accord: Accord): string | null => {
    if (!c.capacites || c.capacites.fonctions.has(f)) return null;
    return c.capacites.injoignable ? texteServiceInjoignable : texteNonDisponible(quoi, accord)[0];
  };
  const ouvrir = (nom: NomEcran, p: Record<string, unknown> = {}) => c.ouvrir(nom, p);
  const [session, setSession] = useState(false);
  useEffect(() => {
    c.executerSilencieux('v2_session_etat', {})
      .then((r) => setSession(r?.ouverte === true))
      .catch(() => {});
  }, []);
  const p = prefs.valeur;
  // A station not yet paired opens its reception section at once, above the list of sections, so that the
  // way back leads to that list.
  const ouvrirPoste = () => {
    ouvrir('posteEtStandard');
    if (!standardConfigure(c.instantane)) ouvrir('posteEtStandard', { section: 'reception' });
  };
  return (
    <div class="reglages">
      <Entete titre="Paramètres" fermer={{ texte: 'OK', action: () => c.retour() }} />
      <ul class="groupe-reglages">
        <Rangee titre="Notifications" ouvrir={() => ouvrir('posteEtStandard', { section: 'general' })} />
        <Rangee titre="Audio et appels" ouvrir={() => ouvrir('posteEtStandard', { section: 'audio' })} />
        <Rangee titre="Poste et standard" detail={sousTitrePoste(c.instantane)} ouvrir={ouvrirPoste} />
      </ul>
      <ul class="groupe-reglages">
        <Rangee titre="Confidentialité" detail="En ligne, vu, verrou, notifications" ouvrir={() => ouvrir('confidentialite')} />
        <Rangee titre="Ne pas déranger" detail={valeurNePasDeranger(p?.nePasDeranger ?? null)} raison={raison('nePasDeranger', 'Le mode Ne pas déranger', 'ms')} ouvrir={() => ouvrir('nePasDeranger')} />
        <Rangee titre="Message d'absence" detail={etatAbsence(p?.absence ?? null, Date.now())} raison={raison('absence', "Le message d'absence", 'ms')} ouvrir={() => ouvrir('absence')} />
      </ul>
      <ul class="groupe-reglages">
        <Rangee titre="Réponses rapides" detail="Tapez « / » dans un message" raison={raison('reponsesRapides', 'Les réponses rapides', 'fp')} ouvrir={() => ouvrir('reponsesRapides')} />
        <Rangee titre="Étiquettes" raison={raison('etiquettes', 'Les étiquettes', 'fp')} ouvrir={() => ouvrir('etiquettes')} />
      </ul>
      <ul class="groupe-reglages">
        {protection ? <Rangee titre="Protéger Tarvenn" detail="Code et empreinte" ouvrir={() => ouvrir('protegerTarvenn')} /> : null}
        <Rangee titre="Appareils" detail="Appareils reliés à mon compte" desactive={!c.capacites}
          raison={raison('e2e', "L'espace Personnel chiffré", 'ms')} ouvrir={() => ouvrir('autoriserAppareil')} />
        <Rangee titre="Compte" ouvrir={() => ouvrir(session ? 'supprimerCompte' : 'inscription')} />
      </ul>
    </div>
  );
}

export function PosteEtStandard() {
  const c = useCoquille();
  const i = c.instantane;
  const statut = lignePoste(i);
  const visibles = sections.filter((s) => (s.id !== 'dorsaline' || dorsalineApplicable(i)) && (s.id !== 'enregistrement' || c.bureau));
  return (
    <div class="reglages">
      <Entete titre="Poste et standard" />
      {/* Shown only: the root tells the line lost or back, once. */}
      <Avis texte={null} role="status" balise="div" classe="statut-poste">
        <span class="titre-ligne">{statut.nom}</span>{' '}
        <span class="detail-ligne">{statut.detail}</span>
        {statut.raison ? <span class="detail-ligne raison-ligne">{statut.raison}</span> : null}
      </Avis>
      <ul class="groupe-reglages">
        {visibles.map((s) => (
          <Rangee key={s.id} titre={s.nom} ouvrir={() => c.ouvrir('posteEtStandard', { section: s.id as IdSection })} />
        ))}
      </ul>
      <p class="version-reglages">Tarvenn Phone {String(i.version ?? '')}</p>
    </div>
  );
}
