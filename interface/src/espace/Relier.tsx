// "Relier ce téléphone": while this device waits to be linked it asks every 3 s whether a linked device
// approved it, and shows its QR code and linking code; the fold restores the space from the encrypted
// backup with the recovery code instead, and then withdraws this device's linking request.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { objetOuVide } from '../pont/lectures';
import { lirePlateforme } from '../contexte/plateforme';
import { Cadre, ChampCode, Entete, erreurE2e } from './commun';
import { oublierEspace } from './etat';
import { CodeQr } from './Qr';
import { codeEnGroupes, codeValide, lignesCode, nomPlateforme, texteFormatCode } from './regles';
import { ErreurEtat } from '../commun/champs';
import { Avis } from '../commun/annonces';

export const texteRelie = 'Ce téléphone est relié : vos messages Personnel arrivent ici.';
export const intervalleAttenteMs = 3000;

function Attente() {
  const c = useCoquille();
  const [attente, setAttente] = useState<{ qr: string; codeLiaison: string } | null>(null);
  // The request this device posted to be linked: a restore makes it pointless, so it is withdrawn then.
  const [demande, setDemande] = useState<string | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  useEffect(() => {
    let actif = true;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    const demander = async () => {
      try {
        const r = objetOuVide(await c.executerSilencieux('e2e_attente_ajout', {}));
        if (!actif) return;
        setErreur(null);
        if (typeof r?.demandeId === 'string' && r.demandeId) setDemande(r.demandeId);
        if (typeof r?.qr === 'string' && typeof r.codeLiaison === 'string') setAttente({ qr: r.qr, codeLiaison: r.codeLiaison });
        if (r?.confirme === true) {
          c.message(texteRelie);
          oublierEspace();
          return;
        }
      } catch (e) {
        if (actif) setErreur(erreurE2e(e));
      }
      if (actif) minuteur = setTimeout(demander, intervalleAttenteMs);
    };
    void demander();
    return () => {
      actif = false;
      if (minuteur) clearTimeout(minuteur);
    };
  }, []);
  const [l1, l2] = attente ? lignesCode(attente.codeLiaison) : ['', ''];
  return (
    <>
      <p>Sur votre appareil déjà relié, ouvrez Réglages › Appareils › Relier un appareil, puis scannez ce code.</p>
      <CodeQr texte={attente?.qr ?? null} libelle="Code QR de liaison de ce téléphone" />
      <p>Pas de caméra sur l'autre appareil ? Saisissez-y ce code de liaison</p>
      {attente ? (
        <p class="code-espace" aria-label="Code de liaison">
          <span>{l1}</span>
          <span>{l2}</span>
        </p>
      ) : null}
      <ErreurEtat texte={erreur} />
      <Restaurer demande={demande} />
    </>
  );
}

function Restaurer({ demande }: { demande: string | null }) {
  const c = useCoquille();
  const [code, setCode] = useState('');
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const restaurer = async (e: Event) => {
    e.preventDefault();
    const n = codeValide(code);
    if (!n) return setErreur(texteFormatCode);
    setErreur(null);
    setEnvoi(true);
    try {
      await c.executerSilencieux('e2e_restaurer', { code: codeEnGroupes(n) });
      // Left pending, the linking request would still invite the other devices to approve it.
      if (demande) await c.executerSilencieux('e2e_refuser_appareil', { demandeId: demande }).catch(() => {});
      c.message(texteRelie);
      oublierEspace();
    } catch (x) {
      setErreur(erreurE2e(x));
    } finally {
      setEnvoi(false);
    }
  };
  return (
    <details class="pli-espace">
      <summary>Restaurer depuis une sauvegarde chiffrée</summary>
      <form onSubmit={restaurer}>
        <ChampCode libelle="Code de récupération" code={code} changer={setCode} />
        <ErreurEtat texte={erreur} />
        <button class="bouton" type="submit" disabled={envoi}>
          Restaurer
        </button>
      </form>
    </details>
  );
}

export function Relier() {
  return (
    <div class="ecran-espace">
      <Entete titre="Relier ce téléphone" sousTitre={nomPlateforme(lirePlateforme(navigator.userAgent))} />
      <Cadre aRelierAdmis>
        {(e) =>
          e.genre === 'pret' ? (
            <Avis texte={texteRelie} role="status" classe="etat-espace" />
          ) : (
            <Attente />
          )
        }
      </Cadre>
    </div>
  );
}
