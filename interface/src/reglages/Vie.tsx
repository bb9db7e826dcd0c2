// The privacy side of the settings: what others see and the device lock, do-not-disturb ranges, the away
// message, the protection screen and the lock code's three steps, quick replies and labels, starred
// messages, notes to self and message reminders.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { piece } from '../contexte/registre';
import { clePasskey, cleReglagesAppareil, lireReglagesAppareil, type ReglagesAppareil } from '../contexte/verrou';
import { texteErreur } from '../pont/lectures';
import { requeteV2 } from '../services/requetes';
import { Icone } from '../contexte/Icone';
import { base64 } from '../pont/binaire';
import { Micro, type Enregistre } from '../discussions/Micro';
import { televerser } from '../discussions/televersement';
import { fichierVocal, lireNomVocal } from '../espace/regles';
import { Bascule, BasculeFlouInconnus, Entete, Message, type Retour, valeurInput } from './commun';
import {
  absenceParDefaut,
  choixRappel,
  etatAbsence,
  joursCourts,
  lignesPlages,
  nePasDerangerParDefaut,
  plagesParDefaut,
  suiteRefusCode,
  texteDate,
  verifierAbsence,
  type Absence,
  type EtapeCode,
  type NePasDeranger as ValeurNePasDeranger,
} from './preferences';
import { usePreferences } from './usePreferences';

const rouge = (texte: string): Retour => ({ texte, ton: 'rouge' });
const neutre = (texte: string): Retour => ({ texte, ton: 'neutre' });

function lireStockage(cle: string): string | null {
  try {
    return localStorage.getItem(cle);
  } catch {
    return null;
  }
}
function ecrireStockage(cle: string, v: string): void {
  try {
    localStorage.setItem(cle, v);
  } catch {
    // Storage refused: the setting lasts for this page only.
  }
}

export function ecrireReglagesAppareil(r: ReglagesAppareil): void {
  ecrireStockage(cleReglagesAppareil, JSON.stringify(r));
}

const delais: [0 | 60 | 900, string][] = [
  [0, 'immédiatement'],
  [60, 'après 1 minute'],
  [900, 'après 15 minutes'],
];
const methode = 'code Tarvenn à 4 chiffres';
const nomBiometrie = 'mot de passe de session';

/* ----- Confidentialité ----- */

export function Confidentialite() {
  const c = useCoquille();
  const prefs = usePreferences();
  const [retour, setRetour] = useState<Retour | null>(null);
  const [appareil, setAppareil] = useState(() => lireReglagesAppareil(lireStockage(cleReglagesAppareil)));
  const sectionEspace = c.capacites?.fonctions.has('e2e') ? piece('confidentialiteEspace') : undefined;
  const conf = prefs.valeur?.confidentialite ?? { masquerVu: false, masquerEnLigne: false };
  const service = !c.capacites || c.capacites.fonctions.has('confidentialite');
  const ecrire = async (v: typeof conf) => {
    setRetour(null);
    const e = await prefs.ecrire('confidentialite', v);
    if (e) setRetour(rouge(e));
  };
  const changerAppareil = (r: ReglagesAppareil) => {
    ecrireReglagesAppareil(r);
    setAppareil(r);
  };
  const basculerVerrou = async (actif: boolean) => {
    setRetour(null);
    if (actif) return c.feuille({ cle: 'reglages:verrou:methode', rendu: () => <MethodeVerrou activer={() => changerAppareil({ ...appareil, verrou: { ...appareil.verrou, actif: true } })} /> });
    try {
      const r = await c.executerSilencieux('biometrie_confirmer', { raison: 'Désactiver le verrouillage de Tarvenn' });
      if (typeof r === 'object' && r?.ok === true) changerAppareil({ ...appareil, verrou: { ...appareil.verrou, actif: false } });
      else setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
    } catch {
      setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
    }
  };
  const delai = delais.find(([d]) => d === appareil.verrou.delai)?.[1] ?? 'après 1 minute';
  return (
    <div class="reglages">
      <Entete titre="Confidentialité" />
      {service ? (
        <section class="carte-reglage" aria-label="Ce que les autres voient">
          <h3>Ce que les autres voient</h3>
          <label class="champ-reglage">
            <span class="libelle">En ligne</span>
            <span class="aide">Qui voit que vous êtes sur l'app</span>
            <select value={conf.masquerEnLigne ? 'personne' : 'contacts'} disabled={!prefs.valeur} onChange={(e) => ecrire({ ...conf, masquerEnLigne: valeurInput(e) === 'personne' })}>
              <option value="contacts">Mes contacts</option>
              <option value="personne">Personne</option>
            </select>
          </label>
          <Bascule libelle="Vu" aide="Les coches bleues, dans les deux sens" actif={!conf.masquerVu} desactive={!prefs.valeur} changer={(v) => ecrire({ ...conf, masquerVu: !v })} />
          <p class="aide">Vos collègues voient toujours votre statut d'appel : Disponible, En appel, En pause, Absent.</p>
        </section>
      ) : null}
      <section class="carte-reglage" aria-label="Verrou">
        <Bascule
          libelle="Protéger Tarvenn"
          aide={appareil.verrou.actif ? `Activé · ${delai} ${methode}` : `Désactivé · ${methode}`}
          actif={appareil.verrou.actif}
          changer={basculerVerrou}
        />
        <p class="aide">{`${nomBiometrie}, ou ${methode}`}</p>
        <label class="champ-reglage">
          <span class="libelle">Verrouiller l'app</span>
          <select value={String(appareil.verrou.delai)} onChange={(e) => changerAppareil({ ...appareil, verrou: { ...appareil.verrou, delai: Number(valeurInput(e)) as 0 | 60 | 900 } })}>
            {delais.map(([d, t]) => (
              <option key={d} value={String(d)}>
                {t}
              </option>
            ))}
          </select>
        </label>
        <button class="lien" onClick={() => c.ouvrir('protegerTarvenn')}>
          Code et empreinte
        </button>
        {!c.capacites || c.capacites.fonctions.has('verrouNotifsSansTexte') ? (
          <Bascule libelle="Notifications sans texte" aide="« Nouveau message », sans nom ni aperçu" actif={appareil.notifsSansTexte} changer={(v) => changerAppareil({ ...appareil, notifsSansTexte: v })} />
        ) : null}
        {/* With the personal space, its own rows carry this switch with their longer wording. */}
        {sectionEspace ? null : (
          <BasculeFlouInconnus aide="Jusqu'à ce que vous les affichiez" />
        )}
      </section>
      {sectionEspace?.({}) ?? null}
      <Message retour={retour ?? (prefs.erreur ? rouge(prefs.erreur) : null)} />
    </div>
  );
}

function MethodeVerrou({ activer }: { activer: () => void }) {
  const c = useCoquille();
  const [retour, setRetour] = useState<Retour | null>(null);
  return (
    <div class="reglages feuille-reglage" role="dialog" aria-label="Verrouiller l'app">
      <h2>Verrouiller l'app</h2>
      <button
        class="ligne rangee-reglage"
        onClick={async () => {
          try {
            const r = await c.executerSilencieux('biometrie_confirmer', { raison: 'Activer le verrouillage de Tarvenn' });
            if (typeof r !== 'object' || r?.ok !== true) return setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
            activer();
            c.feuille(null);
          } catch {
            setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
          }
        }}
      >
        Mot de passe de session
      </button>
      <button
        class="ligne rangee-reglage"
        onClick={() => {
          c.feuille(null);
          c.ouvrir('verrou', { apres: activer });
        }}
      >
        Code Tarvenn
      </button>
      <button class="lien" onClick={() => c.feuille(null)}>
        Annuler
      </button>
      <Message retour={retour} />
    </div>
  );
}

/* ----- Protéger Tarvenn and the code screen ----- */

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

/* ----- Ne pas déranger ----- */

export function NePasDeranger() {
  const prefs = usePreferences();
  const [retour, setRetour] = useState<Retour | null>(null);
  const [jours, setJours] = useState<number[]>([]);
  const [de, setDe] = useState('12:00');
  const [a, setA] = useState('13:30');
  const v = prefs.valeur ? (prefs.valeur.nePasDeranger ?? nePasDerangerParDefaut()) : null;
  if (!v) return <Chargement titre="Ne pas déranger" />;
  const ecrire = async (nouvelle: ValeurNePasDeranger) => {
    setRetour(null);
    const e = await prefs.ecrire('nePasDeranger', nouvelle);
    if (e) setRetour(rouge(e));
    return !e;
  };
  const lignes = lignesPlages(v.plages);
  const parDefaut = lignes.length !== v.plages.length;
  return (
    <div class="reglages">
      <Entete titre="Ne pas déranger" />
      <Bascule libelle="Ne pas déranger selon des horaires" aide="En dehors des heures du cabinet" actif={v.actif} changer={(x) => ecrire({ ...v, actif: x })} />
      <section class="carte-reglage" aria-label="Horaires">
        <h3>Horaires</h3>
        <ul>
          {lignes.map((l, k) => (
            <li key={`${l.titre}-${k}`} class="ligne-plage">
              <span class="texte-bascule">
                <span class="titre-ligne">{l.titre}</span>{' '}
                <span class="detail-ligne">{l.detail}</span>
              </span>
              <span>{l.heures}</span>
              <button class="lien" onClick={() => ecrire({ ...v, plages: parDefaut ? [] : v.plages.filter((_, j) => j !== k) })}>
                Retirer
              </button>
            </li>
          ))}
        </ul>
        <form
          class="formulaire-reglage"
          aria-label="Ajouter une plage"
          onSubmit={async (e) => {
            e.preventDefault();
            if (!jours.length) return setRetour(rouge('Choisissez au moins un jour.'));
            const ok = await ecrire({ ...v, plages: [...v.plages, { jours: [...jours].sort((x, y) => x - y), de, a }] });
            if (ok) setJours([]);
          }}
        >
          <h3>Ajouter une plage</h3>
          <div class="puces-jours">
            {joursCourts.map((j, k) => (
              <button type="button" key={j} class="puce" aria-pressed={jours.includes(k + 1)} onClick={() => setJours(jours.includes(k + 1) ? jours.filter((x) => x !== k + 1) : [...jours, k + 1])}>
                {j}
              </button>
            ))}
          </div>
          <div class="plage-heures">
            <label class="champ-reglage">
              <span class="libelle">De</span>
              <input type="time" value={de} onInput={(e) => setDe(valeurInput(e))} />
            </label>
            <label class="champ-reglage">
              <span class="libelle">à</span>
              <input type="time" value={a} onInput={(e) => setA(valeurInput(e))} />
            </label>
          </div>
          <p class="aide">Une plage dont la fin précède le début passe minuit</p>
          <button type="submit" class="bouton principal">
            Ajouter
          </button>
        </form>
        <button class="lien" onClick={() => ecrire({ ...v, plages: plagesParDefaut.map((p) => ({ ...p, jours: [...p.jours] })) })}>
          Revenir aux heures du cabinet
        </button>
      </section>
      <section class="carte-reglage" aria-label="Laisser passer">
        <h3>Laisser passer</h3>
        <Bascule libelle="Mon équipe" aide="Laisser passer mon équipe" actif={v.laisserPasser.equipe} changer={(x) => ecrire({ ...v, laisserPasser: { ...v.laisserPasser, equipe: x } })} />
        <Bascule libelle="Appels répétés" aide="Même personne, deux fois en 3 minutes" actif={v.laisserPasser.appelsRepetes} changer={(x) => ecrire({ ...v, laisserPasser: { ...v.laisserPasser, appelsRepetes: x } })} />
      </section>
      <p class="aide">Pendant ces horaires, votre statut passe à « Absent » et les appels vont à l'accueil ou à Qor, selon le cabinet.</p>
      <Message retour={retour} />
    </div>
  );
}

function Chargement({ titre }: { titre: string }) {
  return (
    <div class="reglages" aria-busy="true">
      <Entete titre={titre} />
    </div>
  );
}

/* ----- Message d'absence ----- */

function versLocal(iso: string | null): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function ChoixDate({ libelle, vide, valeur, changer }: { libelle: string; vide: string; valeur: string | null; changer: (v: string | null) => void }) {
  const [ouvert, setOuvert] = useState(false);
  const [saisie, setSaisie] = useState(versLocal(valeur));
  return (
    <div class="choix-date">
      <button type="button" class="ligne rangee-reglage" onClick={() => setOuvert(!ouvert)} aria-expanded={ouvert}>
        <span class="titre-ligne">{libelle}</span>{' '}
        <span class="detail-ligne">{valeur ? texteDate(new Date(valeur), { jour: true, heure: true }) : vide}</span>
      </button>
      {ouvert ? (
        <div class="carte-reglage" role="group" aria-label={`${libelle} · Date et heure`}>
          <label class="champ-reglage">
            <span class="libelle">Date et heure</span>
            <input type="datetime-local" value={saisie} onInput={(e) => setSaisie(valeurInput(e))} />
          </label>
          <div class="actions-reglage">
            <button
              type="button"
              class="bouton principal"
              disabled={!saisie}
              onClick={() => {
                changer(new Date(saisie).toISOString());
                setOuvert(false);
              }}
            >
              Valider
            </button>
            <button
              type="button"
              class="bouton"
              onClick={() => {
                changer(null);
                setSaisie('');
                setOuvert(false);
              }}
            >
              Sans date
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function MessageAbsence() {
  const prefs = usePreferences();
  const [brouillon, setBrouillon] = useState<Absence | null>(null);
  const [programme, setProgramme] = useState(false);
  const [retour, setRetour] = useState<Retour | null>(null);
  useEffect(() => {
    if (prefs.valeur && !brouillon) {
      const a = prefs.valeur.absence ?? absenceParDefaut();
      setBrouillon(a);
      setProgramme(!!(a.debut || a.fin));
    }
  }, [prefs.valeur]);
  if (!brouillon) return <Chargement titre="Message d'absence" />;
  const b = brouillon;
  const maj = (x: Partial<Absence>) => setBrouillon({ ...b, ...x });
  const enregistrer = async (e: Event) => {
    e.preventDefault();
    setRetour(null);
    const valeur: Absence = programme ? b : { ...b, debut: null, fin: null };
    const refus = verifierAbsence(valeur);
    if (refus) return setRetour(rouge(refus));
    const err = await prefs.ecrire('absence', valeur);
    setRetour(err ? rouge(err) : neutre('Message d’absence enregistré.'));
  };
  return (
    <div class="reglages">
      <Entete titre="Message d'absence" />
      <p class="detail-ligne" role="status">
        {etatAbsence(prefs.valeur?.absence ?? null, Date.now())}
      </p>
      <form class="formulaire-reglage" onSubmit={enregistrer}>
        <Bascule libelle="Activer le message d'absence" actif={b.actif} changer={(v) => maj({ actif: v })} />
        <fieldset class="carte-reglage">
          <label class="choix-radio">
            <input type="radio" name="programme" checked={programme} onChange={() => setProgramme(true)} />
            <span>Programmé, s'arrête seul</span>
          </label>
          <label class="choix-radio">
            <input type="radio" name="programme" checked={!programme} onChange={() => setProgramme(false)} />
            <span>Jusqu'à ce que vous le coupiez</span>
          </label>
        </fieldset>
        {programme ? (
          <section class="carte-reglage" aria-label="Période">
            <h3>Période</h3>
            <ChoixDate libelle="Début" vide="Dès maintenant" valeur={b.debut} changer={(v) => maj({ debut: v })} />
            <ChoixDate libelle="Fin" vide="Non fixée" valeur={b.fin} changer={(v) => maj({ fin: v })} />
          </section>
        ) : null}
        <label class="champ-reglage">
          <span class="libelle">Réponse envoyée</span>
          <textarea rows={4} value={b.texte} onInput={(e) => maj({ texte: (e.target as HTMLTextAreaElement).value })} />
        </label>
        <fieldset class="carte-reglage">
          <legend>Envoyée à</legend>
          {(
            [
              ['clients', 'Clients'],
              ['horsContacts', 'Personnes hors de vos contacts'],
              ['collegues', 'Collègues'],
            ] as const
          ).map(([k, t]) => (
            <label key={k} class="choix-radio">
              <input type="checkbox" checked={b.envoyerA[k]} onChange={(e) => maj({ envoyerA: { ...b.envoyerA, [k]: (e.target as HTMLInputElement).checked } })} />
              <span>{t}</span>
            </label>
          ))}
        </fieldset>
        <p class="aide">Une seule fois par conversation, au plus toutes les 12 heures.</p>
        <button type="submit" class="bouton principal">
          Enregistrer
        </button>
        <Message retour={retour} />
      </form>
    </div>
  );
}

/* ----- Réponses rapides and Étiquettes ----- */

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

/* ----- Favoris, Notes à moi-même, Rappel ----- */

interface Favori {
  id: string;
  conversation: string;
  titre: string;
  extrait: string;
}

export function Favoris() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [liste, setListe] = useState<Favori[] | null>(null);
  const [retour, setRetour] = useState<Retour | null>(null);
  useEffect(() => {
    requeteV2<{ messages?: Favori[] }>(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/favoris`, { fonction: 'favoris' }).then((r) => {
      if (r.etat === 'ok') setListe(Array.isArray(r.v?.messages) ? r.v.messages.filter((m) => m && typeof m.id === 'string') : []);
      else {
        setListe([]);
        if (r.etat !== 'indisponible') setRetour(rouge(r.message));
      }
    });
  }, [base]);
  const retirer = async (m: Favori) => {
    const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/messages/favori`, { corps: { message: m.id, actif: false }, fonction: 'favoris' });
    if (r.etat === 'ok') {
      setListe((l) => (l ?? []).filter((x) => x.id !== m.id));
      setRetour(neutre('Retiré des favoris.'));
    } else setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
  };
  return (
    <PorteFonction fonction="favoris" quoi="La liste des favoris" titre="Messages marqués d'une étoile">
      <div class="reglages">
        <Entete titre="Messages marqués d'une étoile" />
        <button class="ligne rangee-reglage" onClick={() => c.ouvrir('notesAMoi')}>
          <span class="titre-ligne">Notes à moi-même</span>{' '}
          <span class="detail-ligne">Un fil pour vous seule, sur vos appareils</span>
        </button>
        {liste && !liste.length ? <p>Aucun favori. Appui long sur un message, puis « Favori ».</p> : null}
        <ul>
          {(liste ?? []).map((m) => (
            <li key={m.id} class="ligne-annuaire">
              <button class="ligne" aria-label={`Ouvrir le message de ${m.titre}`} onClick={() => c.ouvrir('fil', { cle: m.conversation, message: m.id })}>
                <span class="titre-ligne">{m.titre}</span> <span class="detail-ligne">{m.extrait}</span>
              </button>
              <button class="lien" onClick={() => retirer(m)}>
                Retirer des favoris
              </button>
            </li>
          ))}
        </ul>
        <Message retour={retour} />
      </div>
    </PorteFonction>
  );
}

interface Note {
  id: string;
  texte: string;
  pieces: { id: string; nom: string }[];
}

function lireNotes(v: unknown): Note[] {
  const l = (v as { messages?: unknown } | null)?.messages;
  if (!Array.isArray(l)) return [];
  return (l as Record<string, unknown>[]).flatMap((m) => {
    if (!m || typeof m.id !== 'string') return [];
    const pieces = (Array.isArray(m.pieces) ? (m.pieces as Record<string, unknown>[]) : []).flatMap((p) =>
      p && typeof p.id === 'string' && typeof p.nom === 'string' ? [{ id: p.id, nom: p.nom }] : [],
    );
    const texte = typeof m.texte === 'string' ? m.texte : '';
    return texte || pieces.length ? [{ id: m.id, texte, pieces }] : [];
  });
}

/** A voice note's length as "m:ss". */
function dureeNote(ms: number): string {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function NotesAMoi() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [notes, setNotes] = useState<Note[]>([]);
  const [texte, setTexte] = useState('');
  const [fichiers, setFichiers] = useState<File[]>([]);
  const [envoi, setEnvoi] = useState(false);
  const [retour, setRetour] = useState<Retour | null>(null);
  const lire = () =>
    requeteV2(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/conversation/messages`, { requete: [['id', 'notes']], fonction: 'notesAMoi' }).then((r) => {
      if (r.etat === 'ok') setNotes(lireNotes(r.v));
    });
  useEffect(() => {
    lire();
  }, [base]);

  /** Files are uploaded into the notes thread first; the note names them. */
  const enregistrer = async (t: string, pieces: { nom: string; contenu: Blob }[]): Promise<boolean> => {
    setEnvoi(true);
    try {
      const televersements: string[] = [];
      for (const p of pieces) {
        const r = await televerser(c.executerSilencieux, c.capacites, c.transport, 'notes', p.nom, await base64(p.contenu), c.transport);
        if (!r.ok) {
          setRetour(rouge(r.message));
          return false;
        }
        televersements.push(r.id);
      }
      const corps: Record<string, unknown> = { id: 'notes', espace: c.transport, texte: t };
      if (televersements.length) corps.televersements = televersements;
      const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/conversation/envoyer`, { corps, fonction: 'notesAMoi' });
      if (r.etat !== 'ok') {
        setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
        return false;
      }
      setRetour(null);
      await lire();
      return true;
    } finally {
      setEnvoi(false);
    }
  };
  const vocal = async (e: Enregistre) => {
    const v = fichierVocal(e.dureeMs, e.niveaux, e.blob.type);
    await enregistrer('', [{ nom: v.nom, contenu: e.blob }]);
  };

  return (
    <PorteFonction fonction="notesAMoi" quoi="Le fil des notes à moi-même" accord="ms" titre="Notes à moi-même">
      <div class="reglages notes-a-moi">
        <Entete titre="Notes à moi-même" />
        <p class="aide">Visible par vous seule, sur vos appareils</p>
        <ul>
          {notes.map((n) => (
            <li key={n.id} class="bulle-note">
              {n.texte ? <p>{n.texte}</p> : null}
              {n.pieces.map((p) => {
                const v = lireNomVocal(p.nom);
                return (
                  <p key={p.id} class="detail-ligne">
                    {v ? `Note vocale · ${dureeNote(v.dureeMs)}` : p.nom}
                  </p>
                );
              })}
            </li>
          ))}
        </ul>
        <form
          class="formulaire-reglage"
          onSubmit={async (e) => {
            e.preventDefault();
            if (envoi || (!texte.trim() && !fichiers.length)) return;
            if (await enregistrer(texte, fichiers.map((f) => ({ nom: f.name, contenu: f })))) {
              setTexte('');
              setFichiers([]);
            }
          }}
        >
          <label class="champ-reglage">
            <span class="libelle">Note</span>
            <textarea rows={3} value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
          </label>
          {fichiers.length ? <p class="detail-ligne">{fichiers.map((f) => f.name).join(', ')}</p> : null}
          <div class="rangee">
            <label class="bouton">
              <Icone nom="joindre" />
              Joindre
              <input
                type="file"
                multiple
                class="lecteur-ecran"
                aria-label="Joindre des fichiers"
                onChange={(e) => {
                  const l = (e.target as HTMLInputElement).files;
                  setFichiers(l ? [...fichiers, ...Array.from(l)] : fichiers);
                  (e.target as HTMLInputElement).value = '';
                }}
              />
            </label>
            <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={vocal} libelle="Note vocale" />
            <button type="submit" class="bouton principal" disabled={envoi}>
              Enregistrer la note
            </button>
          </div>
          <Message retour={retour} />
        </form>
        <p class="aide">Rien n'est partagé avec le cabinet</p>
      </div>
    </PorteFonction>
  );
}

export function Rappel({ message, extrait }: { message: string; extrait: string }) {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [choix] = useState(() => choixRappel(new Date()));
  const [libre, setLibre] = useState('');
  const [retour, setRetour] = useState<Retour | null>(null);
  const poser = async (quand: Date) => {
    if (!(quand.getTime() > Date.now())) return setRetour(rouge('Choisissez un moment à venir.'));
    const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/rappels`, { corps: { message, quand: quand.toISOString() }, fonction: 'rappels' });
    if (r.etat === 'ok') setRetour(neutre(`Rappel posé : ${texteDate(quand, { jour: true, heure: true })}.`));
    else setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
  };
  return (
    <PorteFonction fonction="rappels" quoi="La pose de rappels" titre="Me le rappeler">
      <div class="reglages">
        <Entete titre="Me le rappeler" />
        <p>« {extrait} »</p>
        <ul class="groupe-reglages">
          {choix.map((x) => (
            <li key={x.libelle}>
              <button class="ligne rangee-reglage" onClick={() => poser(x.date)}>
                <span class="titre-ligne">{x.libelle}</span>{' '}
                <span class="detail-ligne">{texteDate(x.date, { jour: true, heure: true })}</span>
              </button>
            </li>
          ))}
        </ul>
        <form
          class="formulaire-reglage"
          aria-label="Choisir le jour et l'heure"
          onSubmit={(e) => {
            e.preventDefault();
            if (libre) poser(new Date(libre));
          }}
        >
          <label class="champ-reglage">
            <span class="libelle">Jour et heure du rappel</span>
            <input type="datetime-local" value={libre} onInput={(e) => setLibre(valeurInput(e))} />
          </label>
          <button type="submit" class="bouton">
            Choisir le jour et l'heure
          </button>
        </form>
        <p class="aide">Le rappel revient en tête de « Maintenant » et ouvre ce message.</p>
        <Message retour={retour} />
      </div>
    </PorteFonction>
  );
}
