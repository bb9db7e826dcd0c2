// Sign-in by the device key: enrolling this computer, the list of authorised devices with their
// revocation, and signing in again without an SMS code.
import { useEffect, useState } from 'preact/hooks';
import { dateCourte } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { backend } from '../pont/backend';
import { texteErreur } from '../pont/lectures';
import type { Invoquer } from '../pont/types';
import { Entete, Refus } from '../commun/champs';
import { useRequete } from './requete';
import { garder, lire, ouvrirSession } from './session';

const cleEnregistrement = 'tarvenn.v2.cle-appareil';
export const texteAppareilRevoque = "Cet appareil n'est plus autorisé. Reconnectez-vous par SMS.";
const texteSansBiometrie =
  "Aucune biométrie n'est réglée sur cet appareil : réglez Face ID, l'empreinte ou Windows Hello dans les réglages du système.";

/** The stored record of this device's key, when it was enrolled. */
export function enregistrementCle(): { id: string; ajouteLe?: string } | null {
  try {
    const r = JSON.parse(lire(cleEnregistrement) ?? 'null') as { id?: unknown; ajouteLe?: unknown } | null;
    return r && typeof r.id === 'string' ? { id: r.id, ajouteLe: typeof r.ajouteLe === 'string' ? r.ajouteLe : undefined } : null;
  } catch {
    return null;
  }
}

interface Appareil {
  id: string;
  nom: string;
  ajouteLe?: string | null;
  dernierUsage?: string | null;
  courant?: boolean;
}

/** Signs in again with the device key: a challenge, its signature, then the session. */
export async function reconnecterParCle(
  invoquer: Invoquer,
  requete: ReturnType<typeof useRequete>,
): Promise<{ ok: true } | { refus: string }> {
  const cle = enregistrementCle();
  if (!cle) return { refus: texteAppareilRevoque };
  const defi = await requete<{ defi?: string }>('POST', '/comptes/v2/appareil/defi', { cleId: cle.id });
  if (defi.etat !== 'ok' || typeof defi.v?.defi !== 'string') return { refus: defi.etat === 'ok' ? "La demande n'a pas abouti." : defi.etat === 'indisponible' ? texteAppareilRevoque : defi.message };
  let signature: { signatureP1363?: string; cleId?: string };
  try {
    signature = await invoquer('cle_appareil_signer', { defi: defi.v.defi, raison: 'Se connecter avec cet appareil' });
  } catch (e) {
    return { refus: texteErreur(e) };
  }
  const r = await requete<{ jeton?: string; compte?: string; nom?: string; identifiant?: string; mobile?: string }>('POST', '/comptes/v2/appareil/connexion', {
    cleId: cle.id,
    signature: signature.signatureP1363,
  });
  if (r.etat === 'refus' && r.statut === 401) return { refus: texteAppareilRevoque };
  if (r.etat !== 'ok') return { refus: r.etat === 'indisponible' ? texteAppareilRevoque : r.message };
  if (typeof r.v?.jeton !== 'string' || typeof r.v.compte !== 'string') return { refus: "La demande n'a pas abouti." };
  try {
    await ouvrirSession(invoquer, { jeton: r.v.jeton, compte: r.v.compte, nom: r.v.nom, identifiant: r.v.identifiant, mobile: r.v.mobile ?? '' });
  } catch (e) {
    return { refus: texteErreur(e) };
  }
  return { ok: true };
}

export function Appareils() {
  const c = useCoquille();
  const requete = useRequete();
  const [liste, setListe] = useState<Appareil[] | null>(null);
  const [verrouillage, setVerrouillage] = useState<boolean | null>(null);
  const [enregistre, setEnregistre] = useState(enregistrementCle());
  const [refus, setRefus] = useState<string | null>(null);
  const [aRevoquer, setARevoquer] = useState<Appareil | null>(null);

  const relire = () =>
    void requete<{ appareils?: Appareil[] }>('GET', '/comptes/v2/appareil/liste', undefined, 'passkey').then((r) => {
      if (r.etat === 'ok') setListe(Array.isArray(r.v?.appareils) ? r.v.appareils : []);
      else setRefus(r.etat === 'indisponible' ? null : r.message);
    });
  useEffect(() => {
    relire();
    // A record whose key the keystore no longer holds cannot sign: it is dropped, and enrolling is offered again.
    c.executerSilencieux('cle_appareil_etat').then(
      (k) => {
        const r = enregistrementCle();
        if (r && k?.cleId !== r.id) {
          garder(cleEnregistrement, null);
          setEnregistre(null);
        }
      },
      () => {},
    );
    c.executerSilencieux('biometrie_etat').then(
      (e) => setVerrouillage(e?.verrouillage === true || (typeof e?.type === 'string' && e.type !== 'aucun')),
      () => setVerrouillage(false),
    );
  }, []);

  const activer = async () => {
    let cle: { cleId?: string; clePublique?: string };
    try {
      cle = await c.executerSilencieux('cle_appareil_creer');
    } catch (e) {
      return setRefus(texteErreur(e));
    }
    const r = await requete('POST', '/comptes/v2/appareil/ajouter', { cleId: cle.cleId, clePublique: cle.clePublique, nom: 'Ce PC Linux' }, 'passkey');
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? "La connexion par mot de passe de session n'est pas encore disponible sur votre service." : r.message);
    const record = { id: String(cle.cleId), ajouteLe: new Date().toISOString() };
    garder(cleEnregistrement, JSON.stringify(record));
    setEnregistre(record);
    setRefus(null);
    relire();
  };

  const revoquer = async (a: Appareil) => {
    setARevoquer(null);
    // An id is spliced into the path only when it holds nothing but safe characters.
    if (!identifiantSur(a.id)) return setRefus('Le service ne répond pas.');
    const r = await requete('POST', `/comptes/v2/appareil/${a.id}/revoquer`, {}, 'passkey');
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? null : r.message);
    if (enregistre?.id === a.id) {
      garder(cleEnregistrement, null);
      setEnregistre(null);
      await backend().appeler('cle_appareil_effacer').catch(() => {});
    }
    setRefus(null);
    relire();
  };

  return (
    <PorteFonction fonction="passkey" quoi="La connexion par mot de passe de session" titre="Connexion par mot de passe de session">
      <div class="ecran-acces">
        <Entete titre="Connexion par mot de passe de session" retour={c.retour} />
        {verrouillage === false ? (
          <p>{texteSansBiometrie}</p>
        ) : !enregistre ? (
          <button class="bouton vert" onClick={() => void activer()}>
            Activer sur cet ordinateur
          </button>
        ) : null}
        <Refus texte={refus} />
        <section aria-label="Appareils autorisés">
          <h3>Appareils autorisés</h3>
          <ul>
            {(liste ?? []).map((a) => {
              const courant = a.courant === true || a.id === enregistre?.id;
              return (
                <li key={a.id} class="ligne">
                  <span class="titre-ligne">{a.nom}</span>{' '}
                  <span class="detail-ligne">
                    {courant ? `Cet appareil · ajouté le ${dateCourte(a.ajouteLe)}` : a.dernierUsage ? `Utilisé le ${dateCourte(a.dernierUsage)}` : `Ajouté le ${dateCourte(a.ajouteLe)}`}
                  </span>
                  <button class="lien" onClick={() => setARevoquer(a)}>
                    Révoquer
                  </button>
                </li>
              );
            })}
          </ul>
          {aRevoquer ? (
            <div role="alertdialog" aria-label={`Révoquer « ${aRevoquer.nom} » ?`} class="champ-acces">
              <p>{`Révoquer « ${aRevoquer.nom} » ?`}</p>
              <div class="rangee">
                <button class="lien" onClick={() => setARevoquer(null)}>
                  Annuler
                </button>
                <button class="bouton rouge" onClick={() => void revoquer(aRevoquer)}>
                  Révoquer
                </button>
              </div>
            </div>
          ) : null}
          <p class="aide-acces">Un appareil perdu ? Révoquez-le : il ne pourra plus se reconnecter sans code SMS. Dix appareils au plus.</p>
        </section>
      </div>
    </PorteFonction>
  );
}
