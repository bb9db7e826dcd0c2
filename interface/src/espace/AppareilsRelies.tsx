// "Appareils reliés": the account's devices, this one first, then the pending requests of new devices.
// A request is approved from its scanned QR code or its typed linking code, after the owner confirms;
// the groups are then completed for the new device (a failure there is not the user's concern).
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { Cadre, ChampCode, Entete, confirmerProprietaire, erreurE2e } from './commun';
import { LecteurQr, usePeutLireQr } from './Qr';
import { ceAppareil, codeValide, lireQrAjout, nomPlateforme, texteCodeLiaison, texteQrEtranger } from './regles';
import { ErreurEtat } from '../commun/champs';

interface AppareilCompte {
  appareilId: string;
  plateforme: string | null;
}

interface Demande {
  id: string;
  plateforme: string | null;
}

type Feuille = { genre: 'qr'; qr: string; demande: string; plateforme: string | null } | { genre: 'code'; demande: Demande };

/** The devices of an account in the directory answer (a list of entries or a map by account id). */
function appareilsDe(corps: unknown, compteId: string | null): AppareilCompte[] {
  const a = (corps as { annuaire?: unknown } | null)?.annuaire;
  let entree: unknown = null;
  if (Array.isArray(a)) entree = a.find((x) => x && (x as { compteId?: unknown }).compteId === compteId) ?? (a.length === 1 ? a[0] : null);
  else if (a && typeof a === 'object' && compteId) entree = (a as Record<string, unknown>)[compteId];
  const l = (entree as { appareils?: unknown } | null)?.appareils;
  return (Array.isArray(l) ? l : [])
    .filter((x): x is { appareilId: string; plateforme?: unknown } => !!x && typeof x.appareilId === 'string')
    .map((x) => ({ appareilId: x.appareilId, plateforme: typeof x.plateforme === 'string' ? x.plateforme : null }));
}

/** The pending requests; the platform the new device posted with its request names it. */
function lireDemandes(v: unknown): Demande[] {
  return (Array.isArray(v) ? v : [])
    .filter((x): x is { id: string; plateforme?: unknown } => !!x && typeof x.id === 'string')
    .map((x) => ({ id: x.id, plateforme: typeof x.plateforme === 'string' ? x.plateforme : null }));
}

function Liste({ compteId, appareilId }: { compteId: string | null; appareilId: string | null }) {
  const c = useCoquille();
  const peutLire = usePeutLireQr();
  const [appareils, setAppareils] = useState<AppareilCompte[] | null>(null);
  const [demandes, setDemandes] = useState<Demande[]>([]);
  const [erreur, setErreur] = useState<string | null>(null);
  const [scan, setScan] = useState(false);
  const [feuille, setFeuille] = useState<Feuille | null>(null);
  const [tour, setTour] = useState(0);

  useEffect(() => {
    let actif = true;
    void requeteV2(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/e2e/identite', { requete: [['comptes', compteId ?? '']], fonction: 'e2e' }).then((r) => {
      if (!actif) return;
      if (r.etat === 'ok') {
        const l = appareilsDe(r.v, compteId);
        setAppareils([...l.filter((x) => x.appareilId === appareilId), ...l.filter((x) => x.appareilId !== appareilId)]);
      } else {
        setAppareils([]);
        setErreur(r.etat === 'indisponible' ? "L'espace Personnel chiffré n'est pas encore disponible sur votre service." : r.message);
      }
    });
    c.executerSilencieux('e2e_demandes_ajout', {}).then(
      (v) => actif && setDemandes(lireDemandes(v)),
      (e) => actif && setErreur(erreurE2e(e)),
    );
    return () => {
      actif = false;
    };
  }, [tour]);

  const lu = (texte: string) => {
    setScan(false);
    const q = lireQrAjout(texte);
    if (!q) return c.message(texteQrEtranger, 'rouge');
    setFeuille({ genre: 'qr', qr: texte.trim(), demande: q.demande, plateforme: typeof q.appareil.plateforme === 'string' ? q.appareil.plateforme : null });
  };

  return (
    <>
      <p class="detail-ligne">Vos messages Personnel arrivent sur chacun</p>
      <ul class="liste-espace">
        {(appareils ?? []).map((a) => {
          const nom = nomPlateforme(a.plateforme) ?? 'Appareil';
          const moi = a.appareilId === appareilId;
          return (
            <li key={a.appareilId}>
              <span class="titre-ligne">{moi ? ceAppareil(nom) : nom}</span>
              {moi ? <span class="puce">Actif</span> : null}
              <span class="detail-ligne">Clé attestée par votre compte</span>
            </li>
          );
        })}
      </ul>
      <ErreurEtat texte={erreur} />
      {scan ? (
        <LecteurQr lu={lu} annuler={() => setScan(false)} />
      ) : peutLire ? (
        <button class="bouton" onClick={() => setScan(true)}>
          Scanner le code du nouvel appareil
        </button>
      ) : (
        <p class="detail-ligne">La caméra de cet appareil ne sait pas lire un code QR ici : saisissez le code de liaison.</p>
      )}
      {demandes.map((d) => (
        <button key={d.id} class="bouton" onClick={() => setFeuille({ genre: 'code', demande: d })}>
          {`Saisir le code de liaison · ${nomPlateforme(d.plateforme) ?? 'Un nouvel appareil'}`}
        </button>
      ))}
      {feuille ? (
        <Autoriser
          feuille={feuille}
          fermer={(recharger) => {
            setFeuille(null);
            if (recharger) setTour((t) => t + 1);
          }}
        />
      ) : null}
    </>
  );
}

function Autoriser({ feuille, fermer }: { feuille: Feuille; fermer: (recharger: boolean) => void }) {
  const c = useCoquille();
  const [code, setCode] = useState('');
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const plateforme = feuille.genre === 'qr' ? feuille.plateforme : feuille.demande.plateforme;
  const appareil = nomPlateforme(plateforme) ?? 'Un nouvel appareil';
  const phrase = `${appareil} demande à recevoir vos messages Personnel. N'autorisez que si vous tenez ce téléphone en main.`;
  const demandeId = feuille.genre === 'qr' ? feuille.demande : feuille.demande.id;

  const autoriser = async (e: Event) => {
    e.preventDefault();
    let args: Record<string, unknown>;
    if (feuille.genre === 'qr') args = { qr: feuille.qr };
    else {
      const n = codeValide(code);
      if (!n) return setErreur(texteCodeLiaison);
      args = { demandeId, codeLiaison: n };
    }
    setErreur(null);
    if (!(await confirmerProprietaire(c, 'Autoriser un nouvel appareil à recevoir vos messages Personnel'))) return;
    setEnvoi(true);
    try {
      await c.executerSilencieux('e2e_autoriser_appareil', args);
    } catch (x) {
      setEnvoi(false);
      return setErreur(erreurE2e(x));
    }
    await c.executerSilencieux('e2e_completer_groupes', {}).catch(() => {});
    c.message('Appareil autorisé : il reçoit vos messages Personnel.');
    fermer(true);
  };
  const refuser = async () => {
    try {
      await c.executerSilencieux('e2e_refuser_appareil', { demandeId });
      c.message('Demande refusée.');
      fermer(true);
    } catch (x) {
      setErreur(erreurE2e(x));
    }
  };
  return (
    <div
      class="carte-espace"
      role="dialog"
      aria-label="Autoriser un nouvel appareil ?"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          void refuser();
        }
      }}
    >
      <form onSubmit={autoriser}>
      <h3>Autoriser un nouvel appareil ?</h3>
      <p>{feuille.genre === 'qr' ? `QR lu : ${phrase}` : phrase}</p>
      {feuille.genre === 'code' ? (
        <ChampCode libelle="Code de liaison" code={code} changer={setCode} />
      ) : null}
      <ErreurEtat texte={erreur} />
      <button class="bouton vert" type="submit" disabled={envoi}>
        Autoriser
      </button>
      <button class="bouton" type="button" onClick={refuser}>
        Refuser
      </button>
      </form>
    </div>
  );
}

export function AppareilsRelies() {
  return (
    <div class="ecran-espace">
      <Entete titre="Appareils reliés" />
      <Cadre>{(e) => <Liste compteId={e.genre === 'pret' ? e.compteId : null} appareilId={e.appareilId} />}</Cadre>
    </div>
  );
}
