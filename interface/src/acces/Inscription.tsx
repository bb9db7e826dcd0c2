// Sign-in and sign-up by SMS code: the mobile number, the code with its countdown, the new account's
// name, identifier and declarations, then the stored session.
import { useContext, useState } from 'preact/hooks';
import { backend } from '../pont/backend';
import { texteErreur } from '../pont/lectures';
import type { ReponseV2 } from '../services/requetes';
import { enregistrementCle, reconnecterParCle } from './Appareils';
import { ChampCode, ChampMobile, Entete, Refus, texteDecompte, useDecompte } from '../commun/champs';
import { useRequete } from './requete';
import { useEtatIdentifiant } from './disponibilite';
import { codeComplet, codeRefus, etatIdentifiant, normaliserIdentifiant, suggestionIdentifiant, textesConnexion, textesIdentifiant } from './regles';
import { grouperNumero, mobileAccepte, normaliserMobile, pays } from '../commun/mobile';
import { ContexteCoquille } from '../contexte/contexte';
import { avisConnexionPendantAppel, ouvrirSession } from './session';
import { Avis } from '../commun/annonces';

export const texteInscriptionAbsente = "L'inscription n'est pas encore disponible sur ce service.";
export const texteCodeIncomplet = 'Saisissez tous les chiffres du code reçu par SMS.';
const delaiRenvoi = 60;

/** The text of a refusal of these screens: the sign-in reasons first, else the mapped message. */
export function texteRefusConnexion(r: Exclude<ReponseV2, { etat: 'ok' }>, absent = texteInscriptionAbsente): string {
  if (r.etat === 'indisponible') return absent;
  const code = r.etat === 'refus' ? codeRefus(r.corps, r.code) : r.code;
  return (code && textesConnexion[code]) || r.message;
}

/** Checks a typed mobile: the international form, or the text to show under the field. */
export function lireMobile(texte: string, indicatif: number): { mobile: string } | { refus: string } {
  if (!texte.trim()) return { refus: 'Indiquez un numéro de mobile.' };
  const mobile = normaliserMobile(texte, pays[indicatif]?.indicatif ?? '+33');
  if (!mobile) return { refus: "Ce numéro n'est pas valable : vérifiez-le." };
  if (!mobileAccepte(mobile)) return { refus: 'Ce numéro ne reçoit pas de SMS : indiquez un mobile.' };
  return { mobile };
}

interface Verifie {
  jeton: string;
  compte: string;
  nom?: string | null;
  identifiant?: string | null;
  nouveau?: boolean;
  identifiantPris?: boolean;
}

export function Inscription({ mode, fin }: { mode: 'creer' | 'connexion'; fin: () => void }) {
  const requete = useRequete();
  const [etape, setEtape] = useState<'mobile' | 'code' | 'profil' | 'fini'>('mobile');
  const [texteMobile, setTexteMobile] = useState('');
  const [indicatif, setIndicatif] = useState(0);
  const [mobile, setMobile] = useState('');
  const [code, setCode] = useState('');
  const [prenom, setPrenom] = useState('');
  const [nom, setNom] = useState('');
  const [identifiant, setIdentifiant] = useState<string | null>(null);
  const [conditions, setConditions] = useState(false);
  const [age, setAge] = useState(false);
  const [refus, setRefus] = useState<string | null>(null);
  const [occupe, setOccupe] = useState(false);
  const [relance, setRelance] = useState(0);
  const [resultat, setResultat] = useState<Verifie | null>(null);
  const reste = useDecompte(delaiRenvoi, relance);
  const avisAppel = avisConnexionPendantAppel(useContext(ContexteCoquille)?.instantane.appels);
  const id = identifiant ?? suggestionIdentifiant(prenom, nom);
  const etatId = etatIdentifiant(id);
  const etatAffiche = useEtatIdentifiant(id);

  const avecCle = mode === 'connexion' && enregistrementCle() !== null;
  const reconnecter = async () => {
    setOccupe(true);
    const r = await reconnecterParCle(backend().appeler, requete);
    setOccupe(false);
    if ('refus' in r) return setRefus(r.refus);
    setRefus(null);
    setResultat({ jeton: '', compte: '', nouveau: false });
    setEtape('fini');
  };

  const envoyerCode = async () => {
    const lu = lireMobile(texteMobile, indicatif);
    if ('refus' in lu) return setRefus(lu.refus);
    setOccupe(true);
    const r = await requete('POST', '/comptes/v2/code', { mobile: lu.mobile });
    setOccupe(false);
    if (r.etat !== 'ok') return setRefus(texteRefusConnexion(r));
    setRefus(null);
    setMobile(lu.mobile);
    setCode('');
    setRelance((n) => n + 1);
    setEtape('code');
  };

  const verifier = async (avecProfil: boolean) => {
    if (!codeComplet(code)) return setRefus(texteCodeIncomplet);
    const corps: Record<string, unknown> = { mobile, code };
    if (avecProfil) {
      const complet = `${prenom.trim()} ${nom.trim()}`.trim();
      if (complet.replace(/\s/g, '').length < 2) return setRefus(textesConnexion.NOM_REQUIS);
      if (id && etatId !== 'inconnu') return setRefus(textesIdentifiant[etatId]);
      if (!conditions || !age) return setRefus('Cochez les deux cases pour créer le compte.');
      corps.nom = complet;
      if (id) corps.identifiant = id;
    }
    setOccupe(true);
    const r = await requete<Verifie>('POST', '/comptes/v2/verifier', corps);
    if (r.etat !== 'ok') {
      setOccupe(false);
      const codeR = r.etat === 'refus' ? codeRefus(r.corps, r.code) : undefined;
      if (codeR === 'NOM_REQUIS' && !avecProfil) {
        setRefus(null);
        return setEtape('profil');
      }
      return setRefus(texteRefusConnexion(r));
    }
    try {
      await ouvrirSession(backend().appeler, {
        jeton: r.v.jeton,
        compte: r.v.compte,
        nom: r.v.nom ?? (avecProfil ? String(corps.nom) : undefined),
        identifiant: r.v.identifiant ?? null,
        mobile,
      });
    } catch (e) {
      setOccupe(false);
      return setRefus(texteErreur(e));
    }
    setOccupe(false);
    setRefus(null);
    setResultat({ ...r.v, nouveau: r.v.nouveau ?? avecProfil });
    setEtape('fini');
  };

  const titre = mode === 'creer' ? 'Créer un compte' : 'Se connecter';
  const bienvenue = resultat?.nouveau ? 'Bienvenue sur Tarvenn' : 'Vous êtes connecté';
  const identifiantPris = resultat?.identifiantPris ? 'Le compte est créé ; cet identifiant est déjà pris, choisissez-en un autre.' : null;
  return (
    <div class="ecran-acces">
      <Entete titre={titre} retour={etape === 'fini' ? undefined : fin} />
      {avisAppel && etape !== 'fini' ? (
        <Avis texte={avisAppel} role="status" classe="aide-acces" />
      ) : null}
      {etape === 'mobile' ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void envoyerCode();
          }}
        >
          <ChampMobile
            libelle="Votre numéro de mobile"
            premier
            aide="Il sert à vous retrouver et à recevoir un code. Personne ne le voit sans votre accord."
            valeur={texteMobile}
            indicatif={indicatif}
            changer={setTexteMobile}
            changerIndicatif={setIndicatif}
          >
            <Refus texte={refus} />
          </ChampMobile>
          <button class="bouton vert" type="submit" disabled={occupe}>
            Recevoir le code
          </button>
          {avecCle ? (
            <button class="bouton" type="button" disabled={occupe} onClick={() => void reconnecter()}>
              <span class="titre-ligne">Se reconnecter avec le mot de passe de session</span>{' '}
              <span class="detail-ligne">Sans code SMS, sur cet ordinateur</span>
            </button>
          ) : null}
        </form>
      ) : etape === 'code' ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void verifier(false);
          }}
        >
          <p>{`Code reçu par SMS au ${grouperNumero(mobile)}`}</p>
          <ChampCode valeur={code} changer={setCode} />
          <Refus texte={refus} />
          {reste > 0 ? (
            <p class="aide-acces">{`Rempli tout seul à la réception · renvoyer dans ${texteDecompte(reste)}`}</p>
          ) : (
            <button class="lien" type="button" onClick={() => void envoyerCode()}>
              Renvoyer le code
            </button>
          )}
          <div class="rangee">
            <button class="lien" type="button" onClick={() => (setRefus(null), setEtape('mobile'))}>
              Changer de numéro
            </button>
            <button class="bouton vert" type="submit" disabled={occupe}>
              Continuer
            </button>
          </div>
        </form>
      ) : etape === 'profil' ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void verifier(true);
          }}
        >
          <h3>Votre nom sur Tarvenn</h3>
          <div class="rangee-nom">
            <label>
              Prénom
              <input autoComplete="given-name" value={prenom} onInput={(e) => setPrenom((e.target as HTMLInputElement).value)} />
            </label>
            <label>
              Nom
              <input autoComplete="family-name" value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
            </label>
          </div>
          <label>
            Identifiant
            <input value={id ? `@${id}` : ''} onInput={(e) => setIdentifiant(normaliserIdentifiant((e.target as HTMLInputElement).value))} />
          </label>
          <p class="aide-acces">{textesIdentifiant[etatAffiche]}</p>
          <label class="case">
            <input type="checkbox" checked={conditions} onChange={(e) => setConditions((e.target as HTMLInputElement).checked)} />
            J'accepte les conditions d'utilisation
          </label>
          <label class="case">
            <input type="checkbox" checked={age} onChange={(e) => setAge((e.target as HTMLInputElement).checked)} />
            Je déclare avoir 15 ans ou plus.
          </label>
          <Refus texte={refus} />
          <button class="bouton vert" type="submit" disabled={occupe}>
            Créer mon compte
          </button>
        </form>
      ) : (
        <Avis texte={[bienvenue, identifiantPris].filter(Boolean).join('. ')} role="status" balise="section">
          <h3>{bienvenue}</h3>
          {identifiantPris ? <p>{identifiantPris}</p> : null}
          <button class="bouton vert" onClick={fin}>
            Continuer
          </button>
        </Avis>
      )}
    </div>
  );
}
