// Live listening for the firm's managers: the list of the team's calls in progress (`enDirect`) and the
// listening screen (`superviser`), with its modes, through the phone service's supervision requests.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { texteErreur } from '../pont/lectures';
import { requeteV2, type ReponseV2 } from '../services/requetes';
import { dureeAppel } from '../commun/format';
import { BoiteTranscription } from './BoiteTranscription';
import { pointPresence } from '../commun/presence';
import { Titre } from '../commun/titre';

export interface AppelSupervise {
  poste: string;
  depuisMs: number;
  ecoutable: boolean;
  raison?: string | null;
  ecoute?: boolean;
  sens?: 'entrant' | 'sortant';
  enAttente?: boolean;
}

export interface SessionEcoute {
  poste: string;
  mode: 'ecouter' | 'souffler' | 'intervenir';
  depuisMs: number;
}

interface EtatSupervision {
  appels?: AppelSupervise[];
  session?: SessionEcoute | null;
}

const raisonsListe: Record<string, string> = {
  non_annonce: "Le client n'a pas accepté l'écoute",
  conference: 'Appel en conférence',
  urgence: "Appel d'urgence : jamais écouté",
  sortant: "Appel émis : il ne s'écoute pas",
  deja_ecoute: 'Déjà écouté par un collègue',
  droit: 'Écoute réservée aux responsables',
};

const refus: Record<string, string> = {
  non_activee: "L'écoute des appels n'est pas activée pour votre cabinet.",
  poste_responsable: "Ce téléphone n'est pas l'un de vos postes.",
  soi_meme: "C'est votre propre appel.",
  aucun_appel: 'Cet appel vient de se terminer.',
  plusieurs_appels: 'Ce poste a plusieurs appels en cours : réessayez dans un instant.',
  conference: 'Cet appel est déjà écouté ou en conférence.',
  non_annonce: "Le client n'a pas accepté l'écoute : elle ne peut pas commencer.",
  urgence: "Appel d'urgence : jamais écouté.",
  sans_reponse: "Votre téléphone n'a pas décroché : l'écoute n'a pas commencé.",
  fini: "L'appel a pris fin ou se transfère : l'écoute n'a pas commencé.",
  session_ouverte: 'Vous écoutez déjà un appel.',
  aucune_session: 'Aucune écoute en cours.',
};

/** The text of a refused supervision request, by its reason code or status. */
export function texteRefusSupervision(r: ReponseV2): string {
  if (r.etat === 'indisponible') return "L'écoute en direct n'est pas encore disponible sur votre service.";
  if (r.etat === 'injoignable') return r.message;
  if (r.etat !== 'refus') return '';
  const corps = (r.corps ?? {}) as { motif?: unknown; raison?: unknown; code?: unknown };
  const code = [corps.raison, corps.motif, corps.code, r.code].find((x): x is string => typeof x === 'string' && x in refus);
  if (code) return refus[code];
  if (r.statut === 480) return refus.sans_reponse;
  if (r.statut === 404) return "Cet appel n'est plus en cours.";
  return r.message;
}

export function texteRaison(a: AppelSupervise): string {
  if (a.ecoute) return raisonsListe.deja_ecoute;
  return (a.raison && raisonsListe[a.raison]) || "Cet appel ne s'écoute pas";
}

function useDroit(): boolean | null {
  const c = useCoquille();
  if (!c.capacites) return null;
  const droits = (c.capacites.cabinet as { droits?: unknown } | null)?.droits;
  return Array.isArray(droits) && droits.includes('appels.superviser');
}

function demande(c: ReturnType<typeof useCoquille>, corps: Record<string, unknown>) {
  return requeteV2<EtatSupervision>(c.executerSilencieux, c.capacites, 'poste', 'POST', '/postes/v2/supervision', { corps, fonction: 'supervision' });
}

function nomPoste(c: ReturnType<typeof useCoquille>, poste: string): string {
  const d = (c.instantane.annuaire?.destinataires ?? []).find((x) => x.numero === poste);
  return d?.nom ?? `Poste ${poste}`;
}

/** A station of another firm in a call, as the presence board shows it. */
export interface AppelAutreCabinet {
  poste: string;
  nom: string;
}

/**
 * With several firms, the stations the presence board shows in a call that are outside the user's team: not
 * among the team's calls that supervision lists, not the user's own station, and not a station that the
 * directory places in the board's own firm. With one firm, none.
 */
export function appelsAutresCabinets(
  presence: unknown,
  equipe: AppelSupervise[],
  destinataires: { numero: string; organisation?: string | null }[],
  plusieursCabinets: boolean,
): AppelAutreCabinet[] {
  const b = (presence ?? {}) as { organisation?: unknown; organisations?: unknown; moi?: { id?: unknown; poste?: unknown } | null; postes?: unknown };
  const organisations = Array.isArray(b.organisations) ? b.organisations.length : 0;
  if (!plusieursCabinets && organisations < 2) return [];
  const siens = new Set(equipe.map((a) => a.poste));
  for (const x of [b.moi?.id, b.moi?.poste]) if (typeof x === 'string') siens.add(x);
  const organisation = typeof b.organisation === 'string' ? b.organisation : null;
  const deLEquipe = (poste: string) => destinataires.some((d) => d.numero === poste && (!d.organisation || d.organisation === organisation));
  const postes = Array.isArray(b.postes) ? (b.postes as Record<string, unknown>[]) : [];
  return postes
    .filter((p) => p && typeof p.id === 'string' && !siens.has(p.id) && !deLEquipe(p.id))
    .filter((p) => p.etat === 'en_appel' || (pointPresence(p.ton) ?? pointPresence((p.statut as { ton?: unknown } | null)?.ton)) === 'appel')
    .map((p) => ({ poste: p.id as string, nom: typeof p.libelle === 'string' && p.libelle ? p.libelle : `Poste ${String(p.id)}` }));
}

function ListeEnDirect() {
  const c = useCoquille();
  const [etat, setEtat] = useState<EtatSupervision | null>(null);
  const [maintenant, setMaintenant] = useState(Date.now());
  const [presence, setPresence] = useState<unknown>(null);
  const cabinets = c.instantane.standard?.fiche?.cabinets;
  const plusieursCabinets = Array.isArray(cabinets) && cabinets.length > 1;
  useEffect(() => {
    let actif = true;
    const lire = () => {
      demande(c, { action: 'etat' }).then((r) => actif && r.etat === 'ok' && setEtat(r.v ?? {}));
      // The presence board names the other firms' stations in a call, read alongside.
      if (plusieursCabinets)
        c.executerSilencieux('messagerie', {}).then(
          (r) => actif && setPresence(r?.presence ?? null),
          () => {},
        );
    };
    lire();
    const m = setInterval(lire, 4000);
    const s = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => {
      actif = false;
      clearInterval(m);
      clearInterval(s);
    };
  }, []);
  const appels = etat?.appels ?? [];
  const autres = appelsAutresCabinets(presence, appels, c.instantane.annuaire?.destinataires ?? [], plusieursCabinets);
  const total = appels.length + autres.length;
  const ecouter = async (a: AppelSupervise) => {
    const nom = nomPoste(c, a.poste);
    if (c.natif) {
      try {
        const r = await c.executerSilencieux('biometrie_confirmer', { raison: `Écouter l'appel de ${nom}` });
        if (!(r === true || (typeof r === 'object' && r?.ok === true))) return c.message("Confirmation annulée : l'écoute n'a pas commencé.", 'rouge');
      } catch (e) {
        return c.message(texteErreur(e) || "Confirmation impossible : l'écoute n'a pas commencé.", 'rouge');
      }
    }
    c.ouvrir('superviser', { appel: a.poste }, { panneau: true });
  };
  return (
    <section aria-label="En direct">
      <h3>
        En direct <span>{total === 1 ? '1 appel' : `${total} appels`}</span>
      </h3>
      <ul class="liste-supervision">
        {appels.map((a) => (
          <li key={a.poste} class="ligne-supervision">
            <span class="titre-ligne">{nomPoste(c, a.poste)}</span>
            <span class="detail-ligne">{`${a.sens === 'sortant' ? 'Appel émis' : a.enAttente ? 'Client en attente' : 'Appel entrant'} · ${dureeAppel(maintenant - a.depuisMs)}`}</span>
            {etat?.session?.poste === a.poste ? (
              <span class="puce">Écoute</span>
            ) : a.ecoutable && !a.ecoute ? (
              <button class="bouton" onClick={() => ecouter(a)}>
                Écouter
              </button>
            ) : (
              <span class="detail-ligne">{texteRaison(a)}</span>
            )}
          </li>
        ))}
        {autres.map((a) => (
          <li key={`autre:${a.poste}`} class="ligne-supervision autre-cabinet">
            <span class="titre-ligne">{a.nom}</span>
            <span class="detail-ligne">En appel</span>
            <span class="detail-ligne">Autre cabinet : hors de votre équipe</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function EnDirect() {
  const c = useCoquille();
  const droit = useDroit();
  return (
    <div class="ecran-supervision">
      <header class="entete">
        <button class="lien" onClick={c.retour}>
          Retour
        </button>
        <div>
          <Titre>En direct</Titre>
          <p class="sous-titre">Les appels en cours de votre équipe</p>
        </div>
      </header>
      {droit === false ? (
        <p>L'écoute des appels est réservée aux responsables du cabinet.</p>
      ) : (
        <PorteFonction fonction="supervision" quoi="L'écoute des appels en direct" titre="En direct">
          <ListeEnDirect />
        </PorteFonction>
      )}
    </div>
  );
}

const temoins: Record<SessionEcoute['mode'], (p: string, moi: string) => string> = {
  ecouter: (p, moi) => `Personne ne vous entend. ${p} voit « ${moi} écoute ».`,
  souffler: (p) => `Seul ${p} vous entend. Le client n'entend rien.`,
  intervenir: (p) => `${p} et le client vous entendent.`,
};

export function Superviser({ poste }: { poste: string }) {
  const c = useCoquille();
  const [session, setSession] = useState<SessionEcoute | null>(null);
  const [mode, setMode] = useState<SessionEcoute['mode']>('ecouter');
  const [maintenant, setMaintenant] = useState(Date.now());
  const fermee = useRef(false);
  const fermer = () => {
    if (fermee.current) return;
    fermee.current = true;
    if (c.nav.panneau) c.panneau(null);
    else c.retour();
  };
  useEffect(() => {
    let actif = true;
    let demarree = false;
    demande(c, { action: 'demarrer', cible: poste, mode: 'ecouter' }).then((r) => {
      if (!actif) return;
      if (r.etat !== 'ok') {
        c.message(texteRefusSupervision(r), 'rouge');
        return fermer();
      }
      demarree = true;
    });
    const lire = () =>
      demande(c, { action: 'etat' }).then((r) => {
        if (!actif || r.etat !== 'ok') return;
        const s = r.v?.session ?? null;
        if (s) setSession(s);
        else if (demarree) {
          c.message("L'écoute est terminée.");
          fermer();
        }
      });
    const m = setInterval(lire, 4000);
    const t = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => {
      actif = false;
      clearInterval(m);
      clearInterval(t);
    };
  }, []);
  const nom = nomPoste(c, poste);
  const prenom = nom.split(' ')[0];
  const moi = (c.instantane.poste?.occupant?.personne ?? 'Vous').split(' ')[0];
  const cabinet = c.instantane.standard?.fiche?.cabinet ?? '';
  // The listened call's two sides: the client, and the adviser at the station (by first name when the
  // directory names the station).
  const conseiller = nom === `Poste ${poste}` ? nom : prenom;
  const quiParle = (qui: string) => (qui === 'appelant' ? 'Le client' : conseiller);
  const changer = async (m: SessionEcoute['mode']) => {
    const avant = mode;
    setMode(m);
    const r = await demande(c, { action: 'mode', mode: m });
    if (r.etat !== 'ok') {
      setMode(avant);
      c.message(texteRefusSupervision(r), 'rouge');
    }
  };
  return (
    <div class="ecran-supervision">
      <Titre>Écoute en cours</Titre>
      <p class="sous-titre">{`Supervision · ${cabinet}`}</p>
      <p>{session ? `En direct · ${dureeAppel(maintenant - session.depuisMs)}` : c.bureau ? 'Décrochez votre téléphone' : 'Votre téléphone sonne : décrochez'}</p>
      <p>
        <strong>{nom}</strong> <span>{`${poste} · appel en cours`}</span>
      </p>
      <div class="segment" role="radiogroup" aria-label="Mode">
        {(['ecouter', 'souffler', 'intervenir'] as const).map((m) => (
          <button key={m} role="radio" aria-checked={mode === m} onClick={() => changer(m)}>
            {{ ecouter: 'Écouter', souffler: 'Souffler', intervenir: 'Intervenir' }[m]}
          </button>
        ))}
      </div>
      <p class="temoin">{temoins[mode](prenom, moi)}</p>
      {session ? (
        <BoiteTranscription
          titre={c.bureau ? 'Transcription de Qor' : 'Transcription de Qor · en direct'}
          nom={quiParle}
          enCours={(e) =>
            e.qui ? (
              <>
                <span class="qui-parle">{`${quiParle(e.qui)} parle…`}</span> {e.texte}
              </>
            ) : (
              `${e.texte}…`
            )
          }
        />
      ) : null}
      <button
        class="bouton rouge"
        onClick={async () => {
          await demande(c, { action: 'arreter' });
          fermer();
        }}
      >
        Arrêter l'écoute
      </button>
    </div>
  );
}
