// The client card beside a call or a thread: the generic cards of the switch when the call has them, else
// the practice software's card with its actions, contracts, last exchanges and last cases.
import { useEffect, useState } from 'preact/hooks';
import { mobileAccepte } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import { NotesAppel } from './NotesAppel';
import { identiteFiche, lireFiche, resumeFiche, type FicheLue } from './fiche';
import { Titre } from '../commun/titre';

export interface ParametresFiche {
  numero: string | null;
  clientId: string | null;
  /** The call the card is shown beside, when there is one. */
  appel: string | null;
}

type Lecture = { etat: 'lecture' } | { etat: 'echec' } | { etat: 'lue'; fiche: FicheLue };

interface CarteGenerique {
  logiciel: string;
  lien: string | null;
  champs: [string, string][];
}

/** The switch's generic cards of a call (`appelService` "generique"), each {logiciel, lien, fields}. */
export function cartesGeneriques(appel: Record<string, unknown> | undefined): CarteGenerique[] {
  if (!appel || appel.appelService !== 'generique' || !Array.isArray(appel.cartes)) return [];
  const r: CarteGenerique[] = [];
  for (const x of appel.cartes as unknown[]) {
    if (!x || typeof x !== 'object') continue;
    const o = x as Record<string, unknown>;
    if (typeof o.logiciel !== 'string') continue;
    const champs = Object.entries(o).filter((e): e is [string, string] => e[0] !== 'logiciel' && e[0] !== 'lien' && typeof e[1] === 'string');
    r.push({ logiciel: o.logiciel, lien: typeof o.lien === 'string' ? o.lien : null, champs });
  }
  return r;
}

export function FicheClient({ numero, clientId, appel }: ParametresFiche) {
  const c = useCoquille();
  const [lecture, setLecture] = useState<Lecture>({ etat: 'lecture' });
  const [essai, setEssai] = useState(0);
  const a = (c.instantane.appels ?? []).find((x) => x.id === appel);
  const generiques = cartesGeneriques(a);

  useEffect(() => {
    if (generiques.length) return;
    let actif = true;
    setLecture({ etat: 'lecture' });
    const lue = (v: unknown): FicheLue | null => {
      const f = v === null || v === undefined ? null : lireFiche(v);
      return f && (f.disponible || f.nom) ? f : null;
    };
    const parNumero = () => c.executerSilencieux('fiche', { numero: numero ?? '' }).then(lue);
    // By the client's id when the call names one; when that gives nothing, by the caller's number.
    const promesse = clientId
      ? c.executerSilencieux('fiche_client', { clientId, numero }).then(lue, () => null).then((f) => (f || !numero ? f : parNumero()))
      : parNumero();
    promesse.then(
      (f) => actif && setLecture(f ? { etat: 'lue', fiche: f } : { etat: 'echec' }),
      () => actif && setLecture({ etat: 'echec' }),
    );
    return () => {
      actif = false;
    };
  }, [numero, clientId, essai, generiques.length]);

  const fermer = () => (c.nav.panneau ? c.panneau(null) : c.retour());
  // A call's card that could not be read leaves the side panel with its call.
  const appelFini = !!appel && !(a && a.phase !== 'termine');
  useEffect(() => {
    if (appelFini && lecture.etat === 'echec' && c.nav.panneau?.cle === `fiche:${clientId ?? numero ?? ''}`) c.panneau(null);
  }, [appelFini, lecture.etat]);
  const ouvrirLien = (url: string) => c.executerSilencieux('ouvrir_url', { url }).catch(() => c.message('Le lien ne s\'ouvre pas.', 'rouge'));
  const entete = (
    <header class="entete">
      <Titre>Fiche</Titre>
      <button class="lien" onClick={fermer}>
        Fermer la fiche
      </button>
    </header>
  );

  if (generiques.length)
    return (
      <section class="fiche-client" aria-label="Fiche">
        {entete}
        {generiques.map((g) => (
          <div class="carte-fiche" key={g.logiciel}>
            <h3>{g.logiciel}</h3>
            <dl>
              {g.champs.map(([k, v]) => (
                <div key={k}>
                  <dt>{k}</dt>
                  <dd>{v}</dd>
                </div>
              ))}
            </dl>
            {g.lien ? (
              <button class="lien" onClick={() => ouvrirLien(g.lien as string)}>
                {`Ouvrir dans ${g.logiciel}`}
              </button>
            ) : null}
          </div>
        ))}
      </section>
    );

  if (lecture.etat === 'lecture')
    return (
      <section class="fiche-client" aria-label="Fiche">
        {entete}
        <p class="vide">Lecture de la fiche…</p>
      </section>
    );
  if (lecture.etat === 'echec')
    return (
      <section class="fiche-client" aria-label="Fiche">
        {entete}
        <p class="vide">{appel ? 'Fiche indisponible pour cet appel.' : 'Fiche introuvable'}</p>
        <button class="bouton" onClick={() => setEssai((n) => n + 1)}>
          Réessayer
        </button>
      </section>
    );

  const f = lecture.fiche;
  const resume = resumeFiche(f);
  const numeroConnu = numero && numero.trim() ? numero : null;
  const enAppel = (c.instantane.appels ?? []).some(
    (x) => (x.phase === 'en_cours' || x.phase === 'attente') && ((appel && x.id === appel) || (numeroConnu && x.numero === numeroConnu)),
  );
  const appeler = () => {
    if (!numeroConnu) return c.message('Aucun numéro connu.', 'rouge');
    c.executer('appeler', { numero: numeroConnu }).catch(() => {});
  };
  const sms = () => {
    // The client's thread when the card names the client; else the text message screen of the service.
    if (f.clientId && c.capacites?.fonctions.has('smsFicheClient')) c.ouvrir('fil', { cle: `client:${f.clientId}`, mobile: f.mobile });
    else if (c.capacites?.fonctions.has('smsClient'))
      c.ouvrir('smsClient', { nom: identiteFiche(f), mobile: f.mobile ?? (numeroConnu && mobileAccepte(numeroConnu) ? numeroConnu : null), clientId: f.clientId });
    else c.message("L'envoi de SMS au client n'est pas disponible.", 'rouge');
  };
  const ecrire = () => (f.urlEcrire ? ouvrirLien(f.urlEcrire) : c.message("Pas d'adresse d'écriture servie par Dorsaline.", 'rouge'));
  const dorsaline = () => {
    const ouvrir = appel ? c.executerSilencieux('ouvrir_fiche_appelant', { id: appel }) : f.url ? c.executerSilencieux('ouvrir_url', { url: f.url }) : Promise.reject('');
    ouvrir.catch((e) => c.message(texteErreur(e) || 'La fiche Dorsaline ne s\'ouvre pas.', 'rouge'));
  };
  const cas = [...f.sinistres, ...f.dossiers];
  return (
    <section class="fiche-client" aria-label="Fiche">
      {entete}
      <p class="surtitre">Fiche client</p>
      <h3>{identiteFiche(f)}</h3>
      <p class="detail-ligne">Dorsaline · en direct</p>
      <p class="detail-ligne">{resume.source}</p>
      {enAppel ? <p class="en-appel-client">Vous êtes en appel avec ce client</p> : null}
      <div class="rangee">
        <button class="bouton" onClick={appeler}>
          Appeler
        </button>
        <button class="bouton" onClick={sms}>
          SMS
        </button>
        <button class="bouton" onClick={ecrire}>
          E-mail
        </button>
        <button class="bouton" onClick={dorsaline}>
          Dorsaline
        </button>
      </div>
      {resume.contrats ? (
        <>
          <h4>Contrats</h4>
          <p>{resume.contrats}</p>
        </>
      ) : null}
      {resume.dernierDossier ? (
        <>
          <h4>Dernier dossier</h4>
          <p>{resume.dernierDossier}</p>
        </>
      ) : null}
      {f.echanges.length ? (
        <>
          <h4>Dernier échange</h4>
          <p>{f.echanges[0].resume ? `${f.echanges[0].canal} · ${f.echanges[0].resume}` : f.echanges[0].canal}</p>
        </>
      ) : null}
      {appel ? <NotesAppel historique={appel} organisation={typeof a?.organisation === 'string' ? a.organisation : null} /> : null}
      <ListeDossiers cas={cas} />
    </section>
  );
}

/** "Derniers dossiers": the first three cases, and "Tout voir" for the rest. */
export function ListeDossiers({ cas }: { cas: string[] }) {
  const [tout, setTout] = useState(false);
  if (!cas.length) return null;
  return (
    <>
      <h4>Derniers dossiers</h4>
      <ul class="dossiers">
        {(tout ? cas : cas.slice(0, 3)).map((d, i) => (
          <li key={i}>{d}</li>
        ))}
      </ul>
      {!tout && cas.length > 3 ? (
        <button class="lien" onClick={() => setTout(true)}>
          Tout voir
        </button>
      ) : null}
    </>
  );
}
