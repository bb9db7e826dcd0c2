// The account's screens: the profile (name, photo kept on this device, identifier, status), the change of
// mobile number, the export of the data and the deletion of the account.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { texteErreur } from '../pont/lectures';
import { ChampCode, ChampMobile, Entete, Refus } from '../commun/champs';
import { useRequete } from './requete';
import { useEtatIdentifiant } from './disponibilite';
import { lireMobile, texteCodeIncomplet, texteRefusConnexion } from './Inscription';
import {
  codeComplet,
  codeRefus,
  dimensionsReduites,
  etatIdentifiant,
  normaliserIdentifiant,
  premiereQualiteQuiTient,
  textesChoixIdentifiant,
  textesIdentifiant,
} from './regles';
import { grouperNumero } from '../commun/mobile';
import { effacerCompteLocal, garder, lire, ouvrirSession } from './session';
import { Avis } from '../commun/annonces';

const statuts = [
  { etat: 'dispo', libelle: 'Disponible' },
  { etat: 'pause', libelle: 'En pause' },
  { etat: 'absent', libelle: 'Absent' },
] as const;

/** Reads an image file and reduces it to the photo's limits, or answers the text of the failure. */
export async function reduireImage(fichier: Blob): Promise<{ url: string } | { refus: string }> {
  const source = URL.createObjectURL(fichier);
  try {
    const image = new Image();
    image.src = source;
    await image.decode();
    const { largeur, hauteur } = dimensionsReduites(image.naturalWidth, image.naturalHeight);
    const toile = document.createElement('canvas');
    toile.width = largeur;
    toile.height = hauteur;
    const ctx = toile.getContext('2d');
    if (!ctx) return { refus: "Cette image ne peut pas être lue." };
    ctx.drawImage(image, 0, 0, largeur, hauteur);
    const r = premiereQualiteQuiTient((q) => toile.toDataURL('image/jpeg', q));
    return r ? { url: r.url } : { refus: 'Cette photo reste trop lourde : choisissez-en une autre.' };
  } catch {
    return { refus: 'Cette image ne peut pas être lue.' };
  } finally {
    URL.revokeObjectURL(source);
  }
}

function MonProfil() {
  const c = useCoquille();
  const requete = useRequete();
  const [nom, setNom] = useState(lire('tarvenn.v2.nomCompte') ?? '');
  const [identifiant, setIdentifiant] = useState(lire('tarvenn.v2.identifiant') ?? '');
  const etatAffiche = useEtatIdentifiant(identifiant, lire('tarvenn.v2.identifiant'));
  const [photo, setPhoto] = useState(lire('tarvenn.v2.photoProfil'));
  const [refusNom, setRefusNom] = useState<string | null>(null);
  const [refusId, setRefusId] = useState<string | null>(null);
  const [refusPhoto, setRefusPhoto] = useState<string | null>(null);
  const [refusStatut, setRefusStatut] = useState<string | null>(null);
  const [refusExport, setRefusExport] = useState<string | null>(null);
  const [numero, setNumero] = useState(false);

  useEffect(() => {
    if (!c.capacites?.fonctions.has('identite')) return;
    void requete<{ nom?: string | null; identifiant?: string | null }>('GET', '/comptes/v2/identite', undefined, 'identite').then((r) => {
      if (r.etat !== 'ok') return;
      if (typeof r.v?.nom === 'string' && !lire('tarvenn.v2.nomCompte')) setNom(r.v.nom);
      if (typeof r.v?.identifiant === 'string' && !lire('tarvenn.v2.identifiant')) setIdentifiant(r.v.identifiant);
    });
  }, [c.capacites]);

  const enregistrerNom = async () => {
    if (nom.trim().replace(/\s/g, '').length < 2) return setRefusNom('Indiquez votre prénom et votre nom pour créer le compte.');
    const r = await requete('POST', '/comptes/v2/identite/profil', { nom: nom.trim() });
    if (r.etat !== 'ok') return setRefusNom(r.etat === 'indisponible' ? "Le profil n'est pas encore disponible sur ce service." : r.message);
    setRefusNom(null);
    garder('tarvenn.v2.nomCompte', nom);
    c.message('Nom enregistré.');
  };

  const enregistrerIdentifiant = async () => {
    const id = normaliserIdentifiant(identifiant);
    const etat = etatIdentifiant(id);
    if (etat !== 'inconnu') return setRefusId(textesIdentifiant[etat]);
    const r = await requete('POST', '/comptes/v2/identite/profil', { identifiant: id });
    if (r.etat !== 'ok') {
      const code = r.etat === 'refus' ? codeRefus(r.corps, r.code) : undefined;
      return setRefusId((code && textesChoixIdentifiant[code]) || (r.etat === 'indisponible' ? "Le profil n'est pas encore disponible sur ce service." : r.message));
    }
    setRefusId(null);
    garder('tarvenn.v2.identifiant', id);
    c.message(`Votre identifiant est maintenant @${id}.`);
  };

  const choisirPhoto = async (fichier: File | undefined) => {
    if (!fichier) return;
    const r = await reduireImage(fichier);
    if ('refus' in r) return setRefusPhoto(r.refus);
    setRefusPhoto(null);
    garder('tarvenn.v2.photoProfil', r.url);
    setPhoto(r.url);
    window.dispatchEvent(new Event('tarvenn:photo-profil'));
    c.message('Photo de profil mise à jour.');
  };

  const exporter = async () => {
    const r = await requete<{ chemin?: string }>('POST', '/comptes/v2/compte/exporter', {}, 'exportDonnees');
    if (r.etat !== 'ok') return setRefusExport(r.etat === 'indisponible' ? "L'export n'est pas encore disponible sur ce service." : r.message);
    if (typeof r.v?.chemin !== 'string') return setRefusExport("L'export n'a pas pu être téléchargé pour l'instant : réessayez dans un moment.");
    try {
      const f = await c.executerSilencieux('v2_telecharger_export', { chemin: r.v.chemin });
      setRefusExport(null);
      c.message(`Export enregistré : ${f?.emplacement ?? ''}/${f?.nom ?? ''}`);
    } catch (e) {
      setRefusExport(texteErreur(e));
    }
  };

  const enAppel = (c.instantane.appels ?? []).some((a) => a.phase !== 'termine' && a.phase !== 'sonne');
  if (numero) return <ChangerNumero fin={() => setNumero(false)} />;
  return (
    <div class="ecran-acces">
      <Entete titre="Mon profil" retour={c.retour} />
      <section class="champ-acces" aria-label="Photo de profil">
        {photo ? <img class="photo-profil" src={photo} alt="Photo de profil" /> : null}
        <label class="bouton">
          Choisir une photo
          <input class="cache" type="file" accept="image/*" onChange={(e) => void choisirPhoto((e.target as HTMLInputElement).files?.[0])} />
        </label>
        {photo ? (
          <button
            class="lien"
            onClick={() => {
              garder('tarvenn.v2.photoProfil', null);
              setPhoto(null);
              window.dispatchEvent(new Event('tarvenn:photo-profil'));
              c.message('Photo de profil supprimée.');
            }}
          >
            Supprimer la photo
          </button>
        ) : null}
        <p class="aide-acces">Votre photo reste sur cet appareil : le service ne la partage pas encore avec l'équipe.</p>
        <Refus texte={refusPhoto} />
      </section>
      <div class="champ-acces">
        <label>
          Nom
          <input value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
        </label>
        <Refus texte={refusNom} />
        <button class="bouton" onClick={() => void enregistrerNom()}>
          Enregistrer le nom
        </button>
      </div>
      <div class="champ-acces">
        <label>
          Identifiant
          <input value={identifiant ? `@${identifiant}` : ''} onInput={(e) => setIdentifiant(normaliserIdentifiant((e.target as HTMLInputElement).value))} />
        </label>
        <p class="aide-acces">{textesIdentifiant[etatAffiche]}</p>
        <Refus texte={refusId} />
        <button class="bouton" onClick={() => void enregistrerIdentifiant()}>
          Choisir cet identifiant
        </button>
      </div>
      <section class="champ-acces" aria-label="Mon statut">
        <h3>Mon statut</h3>
        {statuts.map((s) => (
          <button
            key={s.etat}
            class="ligne"
            onClick={() =>
              c.executerSilencieux('regler_presence', { etat: s.etat }).then(
                () => setRefusStatut(null),
                () => setRefusStatut("Le statut n'a pas pu changer."),
              )
            }
          >
            {s.libelle}
          </button>
        ))}
        <p class="ligne" aria-current={enAppel ? 'true' : undefined}>
          <span class="titre-ligne">En appel</span> <span class="detail-ligne">Se pose seul pendant un appel</span>
        </p>
        <Refus texte={refusStatut} />
      </section>
      <section class="champ-acces" aria-label="Compte">
        {c.capacites?.fonctions.has('changerNumero') !== false ? (
          <button class="ligne" onClick={() => setNumero(true)}>
            Changer de numéro
          </button>
        ) : null}
        <button class="ligne" onClick={() => c.ouvrir('biometrie')}>
          Connexion par mot de passe de session
        </button>
        <button class="ligne" onClick={() => void exporter()}>
          Exporter mes données
        </button>
        <Refus texte={refusExport} />
        <button class="ligne" onClick={() => c.ouvrir('avisModeration')}>
          Avis de modération
        </button>
        <button class="ligne rouge" onClick={() => c.ouvrir('supprimerCompte')}>
          Supprimer mon compte
        </button>
      </section>
    </div>
  );
}

function ChangerNumero({ fin }: { fin: () => void }) {
  const c = useCoquille();
  const requete = useRequete();
  const actuel = lire('tarvenn.v2.mobileVerifie');
  const [etape, setEtape] = useState<'actuel' | 'nouveau'>('actuel');
  const [envoye, setEnvoye] = useState(false);
  const [code, setCode] = useState('');
  const [texteMobile, setTexteMobile] = useState('');
  const [indicatif, setIndicatif] = useState(0);
  const [nouveau, setNouveau] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<string | null>(null);

  const texteRefus = (r: Parameters<typeof texteRefusConnexion>[0]) => {
    const code = r.etat === 'refus' ? codeRefus(r.corps, r.code) : undefined;
    if (code === 'SANCTION_EN_COURS') return 'Une sanction est en cours sur ce compte : le numéro ne change pas pour le moment.';
    return texteRefusConnexion(r, "Le changement de numéro n'est pas encore disponible sur ce service.");
  };

  const envoyer = async () => {
    let mobile = actuel ?? '';
    if (etape === 'nouveau') {
      const lu = lireMobile(texteMobile, indicatif);
      if ('refus' in lu) return setRefus(lu.refus);
      mobile = lu.mobile;
      setNouveau(mobile);
    }
    const r = await requete('POST', '/comptes/v2/compte/numero/code', { mobile, etape }, 'changerNumero');
    if (r.etat !== 'ok') return setRefus(texteRefus(r));
    setRefus(null);
    setCode('');
    setEnvoye(true);
  };

  const verifier = async () => {
    if (!codeComplet(code)) return setRefus(texteCodeIncomplet);
    const mobile = etape === 'actuel' ? actuel : nouveau;
    const r = await requete<{ jeton?: string; compte?: string }>('POST', '/comptes/v2/compte/numero/verifier', { mobile, code, etape }, 'changerNumero');
    if (r.etat !== 'ok') return setRefus(texteRefus(r));
    setRefus(null);
    if (etape === 'actuel') {
      setEtape('nouveau');
      setEnvoye(false);
      setCode('');
      return;
    }
    if (typeof r.v?.jeton === 'string' && typeof r.v.compte === 'string') {
      try {
        await ouvrirSession(c.executerSilencieux, { jeton: r.v.jeton, compte: r.v.compte, mobile: nouveau });
      } catch (e) {
        return setRefus(texteErreur(e));
      }
    }
    setFait(`Votre numéro est maintenant ${grouperNumero(nouveau)}.`);
  };

  return (
    <PorteFonction fonction="changerNumero" quoi="Le changement de numéro" accord="ms" titre="Changer de numéro">
      <div class="ecran-acces">
        <Entete titre="Changer de numéro" retour={fin} />
        {fait ? (
          <Avis texte={fait} role="status" />
        ) : !actuel ? (
          <p>Votre numéro actuel n'est pas connu sur cet ordinateur : reconnectez-vous d'abord.</p>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void (envoye ? verifier() : envoyer());
            }}
          >
            {etape === 'actuel' ? (
              <p>{`Confirmez d'abord votre numéro actuel · ${grouperNumero(actuel)}`}</p>
            ) : (
              <>
                <p>Un code part au nouveau numéro</p>
                {!envoye ? (
                  <ChampMobile libelle="Nouveau numéro de mobile" valeur={texteMobile} indicatif={indicatif} changer={setTexteMobile} changerIndicatif={setIndicatif} />
                ) : null}
              </>
            )}
            {envoye ? <ChampCode valeur={code} changer={setCode} /> : null}
            <Refus texte={refus} />
            <button class="bouton vert" type="submit">
              {envoye ? 'Continuer' : 'Recevoir le code'}
            </button>
          </form>
        )}
      </div>
    </PorteFonction>
  );
}

function SupprimerCompte() {
  const c = useCoquille();
  const requete = useRequete();
  const [texteMobile, setTexteMobile] = useState('');
  const [indicatif, setIndicatif] = useState(0);
  const [mobile, setMobile] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [occupe, setOccupe] = useState<'envoi' | 'suppression' | null>(null);
  const [fait, setFait] = useState(false);
  const cabinet = (c.capacites?.cabinets?.[0] as { titulaire?: unknown; nom?: unknown } | undefined)?.nom;

  const envoyer = async () => {
    if (!texteMobile.trim()) return setRefus('Indiquez le mobile de votre compte.');
    const lu = lireMobile(texteMobile, indicatif);
    if ('refus' in lu) return setRefus(lu.refus);
    setOccupe('envoi');
    const r = await requete('POST', '/comptes/v2/code', { mobile: lu.mobile });
    setOccupe(null);
    if (r.etat !== 'ok') return setRefus(texteRefusConnexion(r, "La suppression du compte n'est pas encore disponible sur ce service."));
    setRefus(null);
    setMobile(lu.mobile);
  };

  const supprimer = async () => {
    if (!codeComplet(code)) return setRefus(texteCodeIncomplet);
    let confirme = false;
    try {
      const r = await c.executerSilencieux('biometrie_confirmer', { raison: 'Confirmer la suppression définitive de votre compte' });
      confirme = typeof r === 'object' && r?.ok === true;
    } catch {
      confirme = false;
    }
    if (!confirme) return setRefus("Suppression annulée : la confirmation n'a pas abouti.");
    setOccupe('suppression');
    const r = await requete('POST', '/comptes/v2/compte/supprimer', { mobile, code });
    if (r.etat !== 'ok') {
      setOccupe(null);
      const motif = r.etat === 'refus' ? codeRefus(r.corps, r.code) : undefined;
      if (r.etat === 'refus' && r.statut === 401) return setRefus("Ce code n'est pas le bon. Vérifiez le SMS et réessayez.");
      if (motif === 'COMPTE_EQUIPE') return setRefus("Un compte d'équipe se supprime par le titulaire du cabinet.");
      return setRefus(texteRefusConnexion(r, "La suppression du compte n'est pas encore disponible sur ce service."));
    }
    await effacerCompteLocal(c.executerSilencieux, () => c.executerSilencieux('e2e_effacer_local', {}));
    setOccupe(null);
    setFait(true);
  };

  return (
    <div class="ecran-acces">
      <Entete titre="Supprimer mon compte ?" retour={c.retour} />
      {fait ? (
        <Avis texte="Votre compte est supprimé." role="status" />
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void (mobile ? supprimer() : envoyer());
          }}
        >
          <p class="erreur-formulaire">Cette action ne peut pas être annulée</p>
          <p>
            {`Votre profil, vos messages Personnel et vos réglages seront effacés.${typeof cabinet === 'string' && cabinet ? ` Les échanges avec ${cabinet} restent dans les archives du cabinet.` : ''}`}
          </p>
          {!mobile ? (
            <>
              <ChampMobile libelle="Le mobile de votre compte" valeur={texteMobile} indicatif={indicatif} changer={setTexteMobile} changerIndicatif={setIndicatif}>
                <Refus texte={refus} />
              </ChampMobile>
              <button class="bouton" type="submit" disabled={occupe !== null}>
                {occupe === 'envoi' ? 'Envoi du code…' : 'Recevoir le code par SMS'}
              </button>
            </>
          ) : (
            <>
              <p>{`Code reçu par SMS au ${grouperNumero(mobile)}`}</p>
              <ChampCode valeur={code} changer={setCode} />
              <Refus texte={refus} />
              <button class="bouton rouge" type="submit" disabled={occupe !== null}>
                {occupe === 'suppression' ? 'Suppression…' : 'Supprimer définitivement'}
              </button>
            </>
          )}
        </form>
      )}
    </div>
  );
}

export { MonProfil, SupprimerCompte };
