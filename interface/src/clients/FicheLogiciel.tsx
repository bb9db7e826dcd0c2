// A card opened from a client search: read live from the practice software through the firm's service
// (its caller-card route when the service has one), with the client's numbers, appointments, latest cases
// and actions (call, text message, transfer of the current call, the software's own page); and the text
// message to a client from a card.
import { useEffect, useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { mobileAccepte } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { useService } from '../contacts/Contacts';
import { texteErreur } from '../pont/lectures';
import { dateCourte } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { lireDossiers } from './fiche';
import { ListeDossiers } from './FicheClient';
import type { Capacites, ReponseV2 } from '../services/requetes';
import { Avis } from '../commun/annonces';

export interface CleFiche {
  source: string;
  cabinet: string;
  id: string;
}

interface FicheLogicielLue {
  logiciel: string;
  civilite: string | null;
  nom: string;
  genre: 'F' | 'M' | null;
  depuis: string | null;
  medical: boolean;
  badges: string[];
  numeros: { libelle: string; numero: string }[];
  rendezVous: string[];
  lien: string | null;
}

const texte = (v: unknown): string | null => (typeof v === 'string' && v ? v : null);

export function lireFicheLogiciel(v: unknown, source: string): FicheLogicielLue | null {
  const o = v && typeof v === 'object' ? (((v as { fiche?: unknown }).fiche ?? v) as Record<string, unknown>) : null;
  const nom = o ? texte(o.nom) : null;
  if (!o || !nom) return null;
  const liste = (x: unknown) => (Array.isArray(x) ? (x as Record<string, unknown>[]).filter((e) => e && typeof e === 'object') : []);
  const logiciel = texte(o.logiciel) ?? source;
  return {
    logiciel,
    civilite: texte(o.civilite),
    nom,
    genre: o.genre === 'F' || o.genre === 'M' ? o.genre : null,
    depuis: texte(o.depuis),
    medical: o.medical === true || /doctolib/i.test(logiciel),
    badges: (Array.isArray(o.badges) ? o.badges : []).filter((b): b is string => typeof b === 'string'),
    numeros: liste(o.numeros).flatMap((n) => (texte(n.numero) ? [{ libelle: texte(n.libelle) ?? '', numero: n.numero as string }] : [])),
    rendezVous: liste(o.rendezVous).flatMap((r) => {
      const quand = texte(r.date);
      return quand ? [[dateCourte(quand), texte(r.motif)].filter(Boolean).join(' · ')] : [];
    }),
    lien: texte(o.lien),
  };
}

/** "Client depuis {date}", "Cliente", "Patient" or "Patiente". */
export function qualiteFiche(f: Pick<FicheLogicielLue, 'medical' | 'genre' | 'depuis'>): string {
  if (f.medical) return f.genre === 'F' ? 'Patiente' : 'Patient';
  if (f.depuis) return `Client depuis ${dateCourte(f.depuis)}`;
  return f.genre === 'F' ? 'Cliente' : 'Client';
}

/** The route that serves the card: the service's caller-card route when it names that feature, else the
 * client search's card. */
export function cheminFicheLogiciel(capacites: Capacites | null): { chemin: string; fonction?: 'ficheAppelant' } {
  return capacites?.fonctions.has('ficheAppelant') ? { chemin: '/fiche-appelant', fonction: 'ficheAppelant' } : { chemin: '/clients/fiche' };
}

export type LectureDossiers = { etat: 'lecture' } | { etat: 'lus'; dossiers: string[] } | { etat: 'absents' } | { etat: 'echec'; message: string };

export const texteDossiersIllisibles = 'Les dossiers de ce client ne se lisent pas.';

/** The client's cases from GET /dossiers: nothing to show when the service has no such route; a body that
 * is not a list of cases is a failure in words, like a refusal or no answer. */
export async function lireDossiersClient(
  requete: <T>(methode: string, chemin: string, options: { requete: [string, string][] }) => Promise<ReponseV2<T>>,
  cle: CleFiche,
): Promise<LectureDossiers> {
  const r = await requete('GET', '/dossiers', {
    requete: [
      ['source', cle.source],
      ['cabinet', cle.cabinet],
      ['id', cle.id],
    ],
  });
  if (r.etat === 'indisponible') return { etat: 'absents' };
  if (r.etat !== 'ok') return { etat: 'echec', message: r.message };
  const dossiers = lireDossiers(r.v);
  return dossiers ? { etat: 'lus', dossiers } : { etat: 'echec', message: texteDossiersIllisibles };
}

function DerniersDossiers({ cle }: { cle: CleFiche }) {
  const { requete } = useService();
  const [lecture, setLecture] = useState<LectureDossiers>({ etat: 'lecture' });
  const [essai, setEssai] = useState(0);
  useEffect(() => {
    let actif = true;
    void lireDossiersClient(requete, cle).then((l) => actif && setLecture(l));
    return () => {
      actif = false;
    };
  }, [cle.source, cle.cabinet, cle.id, essai]);
  if (lecture.etat === 'echec')
    return (
      <>
        <h4>Derniers dossiers</h4>
        <Avis texte={lecture.message} role="alert" />
        <button class="bouton" onClick={() => setEssai((n) => n + 1)}>
          Réessayer
        </button>
      </>
    );
  return lecture.etat === 'lus' ? <ListeDossiers cas={lecture.dossiers} /> : null;
}

type Lecture = { etat: 'lecture' } | { etat: 'lue'; f: FicheLogicielLue } | { etat: 'bientot' } | { etat: 'introuvable' } | { etat: 'echec'; message: string };

export function FicheLogiciel({ cle }: { cle: CleFiche }) {
  const c = useCoquille();
  const { requete } = useService();
  const [lecture, setLecture] = useState<Lecture>({ etat: 'lecture' });
  const [essai, setEssai] = useState(0);
  const [refus, setRefus] = useState<string | null>(null);
  useEffect(() => {
    let actif = true;
    setLecture({ etat: 'lecture' });
    if (!identifiantSur(cle.id)) {
      setLecture({ etat: 'echec', message: 'Le service ne répond pas.' });
      return;
    }
    // A service without the card route answers 404 with no feature named: the card is "soon available".
    const fonction = c.transport === 'poste' ? 'rechercheClients' : 'rechercheClientsCompte';
    if (c.capacites && !c.capacites.fonctions.has(fonction)) {
      setLecture({ etat: 'bientot' });
      return;
    }
    const { chemin, fonction: route } = cheminFicheLogiciel(c.capacites);
    void requete('GET', chemin, {
      fonction: route,
      requete: [
        ['source', cle.source],
        ['cabinet', cle.cabinet],
        ['id', cle.id],
      ],
    }).then((r) => {
      if (!actif) return;
      if (r.etat === 'indisponible') return setLecture({ etat: 'bientot' });
      if (r.etat === 'refus' && (r.statut === 404 || r.statut === 403)) return setLecture({ etat: 'introuvable' });
      if (r.etat !== 'ok') return setLecture({ etat: 'echec', message: r.message });
      const f = lireFicheLogiciel(r.v, cle.source);
      setLecture(f ? { etat: 'lue', f } : { etat: 'introuvable' });
    });
    return () => {
      actif = false;
    };
  }, [cle.source, cle.cabinet, cle.id, essai]);

  const corps = () => {
    switch (lecture.etat) {
      case 'lecture':
        return <p class="detail-ligne">Lecture de la fiche en direct…</p>;
      case 'bientot':
        return (
          <Avis texte={`Fiche bientôt disponible. La fiche dans l'application s'ouvrira dès que le service de votre cabinet sera à jour.`} role="status" balise="section">
            <h3>Fiche bientôt disponible</h3>
            <p>La fiche dans l'application s'ouvrira dès que le service de votre cabinet sera à jour.</p>
          </Avis>
        );
      case 'introuvable':
        return (
          <Avis texte={`Fiche introuvable. Cette fiche n'existe plus ou n'est pas accessible depuis votre cabinet.`} role="status" balise="section">
            <h3>Fiche introuvable</h3>
            <p>Cette fiche n'existe plus ou n'est pas accessible depuis votre cabinet.</p>
          </Avis>
        );
      case 'echec':
        return (
          <>
            <Avis texte={lecture.message} role="alert" />
            <button class="bouton" onClick={() => setEssai((n) => n + 1)}>
              Réessayer
            </button>
          </>
        );
    }
    const f = lecture.f;
    const premier = f.numeros[0]?.numero ?? null;
    const mobile = f.numeros.find((n) => mobileAccepte(n.numero))?.numero ?? null;
    const appelEnCours = (c.instantane.appels ?? []).find((a) => a.phase === 'en_cours' || a.phase === 'attente');
    const agir = (p: Promise<unknown>) => p.then(() => setRefus(null)).catch((e) => setRefus(texteErreur(e) || 'La commande n’a pas abouti.'));
    return (
      <>
        <h3>{f.civilite ? `${f.civilite} ${f.nom}` : f.nom}</h3>
        <p class="detail-ligne">{qualiteFiche(f)}</p>
        {f.badges.length ? (
          <p class="badges-fiche">
            {f.badges.map((b) => (
              <span key={b} class="puce">
                {b}
              </span>
            ))}
          </p>
        ) : null}
        <div class="rangee">
          <button class="bouton" onClick={() => (premier ? agir(c.executerSilencieux('appeler', { numero: premier })) : setRefus('Aucun numéro appelable sur cette fiche.'))}>
            Appeler
          </button>
          <button class="bouton" onClick={() => c.ouvrir('smsClient', { nom: f.nom, mobile, source: cle.source, cabinet: cle.cabinet, id: cle.id })}>
            SMS
          </button>
          {appelEnCours ? (
            <button
              class="bouton"
              onClick={() => (premier ? agir(c.executerSilencieux('transfert_aveugle', { id: appelEnCours.id, cible: premier })) : setRefus('Aucun numéro appelable sur cette fiche.'))}
            >
              Transférer l'appel
            </button>
          ) : null}
          <button class="bouton" onClick={() => (f.lien ? agir(c.executerSilencieux('ouvrir_url', { url: f.lien })) : setRefus("Le lien de la fiche n'est pas servi."))}>
            {`Ouvrir dans ${f.logiciel}`}
          </button>
        </div>
        <Refus texte={refus} />
        <h4>Numéros</h4>
        {f.numeros.length ? (
          <ul>
            {f.numeros.map((n) => (
              <li key={n.numero}>{n.libelle ? `${n.libelle} · ${n.numero}` : n.numero}</li>
            ))}
          </ul>
        ) : (
          <p class="detail-ligne">Aucun numéro appelable sur cette fiche.</p>
        )}
        <h4>Rendez-vous</h4>
        {f.rendezVous.length ? (
          <ul>
            {f.rendezVous.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
        ) : (
          <p class="detail-ligne">{f.medical ? `Aucun rendez-vous lu dans ${f.logiciel}.` : 'Aucun rendez-vous.'}</p>
        )}
        <DerniersDossiers cle={cle} />
      </>
    );
  };

  return (
    <div class="ecran-acces fiche-logiciel">
      <Entete titre="Fiche" retour={c.retour} />
      {corps()}
    </div>
  );
}

/** The text message to a client: by the card of the relay (`/sms-client`) or of a practice software
 * (`/clients/sms`). */
export function SmsClient({ nom, mobile, clientId, cle }: { nom: string; mobile: string | null; clientId: string | null; cle: CleFiche | null }) {
  const c = useCoquille();
  const { requete } = useService();
  const [texteSms, setTexteSms] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<string | null>(null);
  const envoyer = async () => {
    if (!texteSms.trim()) return setRefus('Écrivez le texte du SMS.');
    if (!mobile) return setRefus('Aucun mobile sur cette fiche.');
    if ((cle && !identifiantSur(cle.id)) || (clientId !== null && !identifiantSur(clientId))) return setRefus('Le service ne répond pas.');
    const r = cle
      ? await requete<{ simule?: unknown }>('POST', '/clients/sms', { corps: { source: cle.source, cabinet: cle.cabinet, id: cle.id, numero: mobile, texte: texteSms }, fonction: 'smsClient' })
      : await requete<{ simule?: unknown }>('POST', '/sms-client', { corps: { clientId, numero: mobile, texte: texteSms }, fonction: 'smsClient' });
    if (r.etat !== 'ok') {
      if (r.etat === 'indisponible') return setRefus("Le SMS au client n'est pas encore disponible pour votre cabinet.");
      if (r.etat === 'refus' && r.code === 'SANS_MOBILE') return setRefus('Aucun mobile sur cette fiche.');
      if (r.etat === 'refus' && r.statut === 403) return setRefus("Cette fiche n'est pas accessible depuis votre cabinet.");
      if (r.etat === 'refus' && (r.statut === 404 || r.statut === 501))
        return setRefus("Le SMS à ce client n'est pas possible ici : le service de votre cabinet doit être mis à jour.");
      return setRefus(r.message);
    }
    setRefus(null);
    setFait(r.v?.simule === true ? "SMS simulé : l'envoi réel est coupé sur ce service." : 'SMS envoyé');
  };
  return (
    <div class="ecran-acces">
      <Entete titre={`SMS à ${nom}`} retour={c.retour} />
      {fait ? (
        <Avis texte={fait} role="status" />
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void envoyer();
          }}
        >
          <label>
            {`Texte du SMS à ${nom}`}
            <textarea placeholder="Bonjour, …" value={texteSms} onInput={(e) => setTexteSms((e.target as HTMLTextAreaElement).value)} />
          </label>
          <Refus texte={refus} />
          <button class="bouton vert" type="submit">
            Envoyer
          </button>
        </form>
      )}
    </div>
  );
}
