// What a service conversation offers beyond writing: in the composer, a poll, a scheduled send and a
// one-time view; on each message, pin, star, translate, forward, delivery receipts and revealing a hidden
// message; on the thread, a summary, its media, an invitation link and the assistant's proposals. Each
// goes to the service; a missing feature names the action. In the personal space the assistant is off:
// translating or summarising first asks whether this message may go to Qor.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import type { Accord } from '../contexte/PorteFonction';
import type { NomFonction } from '../services/fonctions';
import { requeteV2, type OptionsRequete, type ReponseV2 } from '../services/requetes';
import { base64, octets } from '../pont/binaire';
import { televerser } from './televersement';
import * as A from './actionsService';
import * as F from './fils';
import { MomentEnvoi, LigneProgramme } from './programmes';
import { NouveauSondage, SondageBulle, type NouveauSondageCorps } from './sondages';
import { VueUniqueBulle } from './vueUnique';
import { texteEnvoiQor } from '../espace/commun';
import './sondages.css';
import type { CapacitesFil } from './capacites';
import { Avis } from '../commun/annonces';

type Requete = <T>(methode: string, chemin: string, options?: OptionsRequete) => Promise<ReponseV2<T>>;

export interface ContexteOutils {
  c: Coquille;
  requete: Requete;
  espace: string;
  /** The conversation, made first for a direct thread that has none yet. */
  conversation: () => Promise<string | null>;
  /** The conversation when it exists. */
  id: string | null;
  relire: () => Promise<void> | void;
}

/** One request of an action: the refusal or the missing feature is told, and null returned. */
async function demander<T>(o: ContexteOutils, methode: string, chemin: string, action: [string, Accord], options: OptionsRequete = {}): Promise<T | null> {
  const r = await o.requete<T>(methode, chemin, methode === 'GET' ? options : { ...options, corps: { ...(options.corps as object), espace: o.espace } });
  if (r.etat === 'ok') return r.v ?? ({} as T);
  o.c.message(r.etat === 'indisponible' ? A.texteSansFonction(...action) : r.message, 'rouge');
  return null;
}

/** The question asked before a message of the personal space goes to the assistant; `detail` says what
 * leaves when it is more than one message. Nothing is sent unless the answer is yes. */
export function useConfirmationQor(personnel: boolean): [ComponentChildren, (detail?: string) => Promise<boolean>] {
  const [attente, setAttente] = useState<{ r: (oui: boolean) => void; detail: string; retour: HTMLElement | null } | null>(null);
  const annuler = useRef<HTMLButtonElement>(null);
  // The question takes the focus on its safe answer, and gives it back to what asked once answered.
  useEffect(() => {
    if (attente) annuler.current?.focus();
  }, [attente !== null]);
  const demanderQor = (detail = texteEnvoiQor) =>
    personnel ? new Promise<boolean>((r) => setAttente({ r, detail, retour: document.activeElement as HTMLElement | null })) : Promise.resolve(true);
  const repondre = (oui: boolean) => {
    attente?.r(oui);
    if (attente?.retour?.isConnected) attente.retour.focus();
    setAttente(null);
  };
  const feuille = attente ? (
    <div class="feuille-fil" role="dialog" aria-label="Envoyer ce message à Qor ?" onKeyDown={(e) => e.key === 'Escape' && repondre(false)}>
      <h3>Envoyer ce message à Qor ?</h3>
      <p>{attente.detail}</p>
      <span class="boutons-feuille">
        <button ref={annuler} class="lien" onClick={() => repondre(false)}>
          Annuler
        </button>
        <button class="bouton vert" onClick={() => repondre(true)}>
          Envoyer
        </button>
      </span>
    </div>
  ) : null;
  return [feuille, demanderQor];
}

function offerte(o: ContexteOutils, fonction: NomFonction, action: [string, Accord]): boolean {
  if (A.fonctionOfferte(o.c.capacites, fonction)) return true;
  o.c.message(A.texteSansFonction(...action), 'rouge');
  return false;
}

const actionSondage: [string, Accord] = ['Les sondages', 'mp'];
const actionProgramme: [string, Accord] = ["L'envoi programmé", 'ms'];
const actionVueUnique: [string, Accord] = ['La vue unique', 'fs'];

/** The composer's poll, schedule and one-time view, each where the thread grants it (`peut`): `boutons` go
 * in the composer, `feuilles` above it. */
export function useOutilsComposeur(o: ContexteOutils, peut: Pick<CapacitesFil, 'sondage' | 'programmer' | 'pieces'>, lireTexte: () => string, vider: () => void) {
  const [feuille, setFeuille] = useState<'sondage' | 'programme' | null>(null);
  const creerSondage = async (s: NouveauSondageCorps) => {
    const conv = await o.conversation();
    if (!conv) return false;
    const r = await demander(o, 'POST', '/conversation/sondage', actionSondage, { corps: { id: conv, ...s }, fonction: 'sondages' });
    if (r) await o.relire();
    return r !== null;
  };
  const programmer = async (quand: Date) => {
    const conv = await o.conversation();
    if (!conv) return false;
    const r = await demander(o, 'POST', '/programmes', actionProgramme, { corps: { fil: conv, texte: lireTexte().trim(), programmePour: quand.toISOString(), silencieux: false } });
    if (!r) return false;
    vider();
    await o.relire();
    return true;
  };
  const envoyerVue = async (e: Event) => {
    const champ = e.target as HTMLInputElement;
    const f = champ.files?.[0];
    champ.value = '';
    if (!f) return;
    if (!f.type.startsWith('image/')) return o.c.message(`« ${f.name} » n'est pas une photo.`, 'rouge');
    const refus = F.refusPieces([{ nom: f.name, taille: f.size }]);
    if (refus) return o.c.message(refus, 'rouge');
    const conv = await o.conversation();
    if (!conv) return;
    const t = await televerser(o.c.executerSilencieux, o.c.capacites, o.c.transport, conv, f.name, await base64(f), o.espace);
    if (!t.ok) return o.c.message(t.message, 'rouge');
    const r = await demander(o, 'POST', '/conversation/vue-unique', actionVueUnique, { corps: { id: conv, televersement: t.id, idClient: F.idClient() }, fonction: 'vueUnique' });
    if (r) await o.relire();
  };
  const boutons = (
    <>
      {peut.sondage ? (
        <button type="button" class="bouton" aria-expanded={feuille === 'sondage'} onClick={() => offerte(o, 'sondages', actionSondage) && setFeuille('sondage')}>
          Sondage
        </button>
      ) : null}
      {peut.programmer ? (
        <button
          type="button"
          class="bouton"
          aria-expanded={feuille === 'programme'}
          onClick={() => (lireTexte().trim() ? setFeuille('programme') : o.c.message("Écrivez d'abord le message à programmer.", 'rouge'))}
        >
          Programmer
        </button>
      ) : null}
      {!peut.pieces ? null : A.fonctionOfferte(o.c.capacites, 'vueUnique') ? (
        <label class="bouton">
          Vue unique
          <input type="file" accept="image/*" class="lecteur-ecran" aria-label="Choisir une photo à vue unique" onChange={(e) => void envoyerVue(e)} />
        </label>
      ) : (
        <button type="button" class="bouton" onClick={() => offerte(o, 'vueUnique', actionVueUnique)}>
          Vue unique
        </button>
      )}
    </>
  );
  const fermer = () => setFeuille(null);
  const feuilles =
    feuille === 'sondage' ? <NouveauSondage creer={creerSondage} fermer={fermer} /> : feuille === 'programme' ? <MomentEnvoi programmer={programmer} fermer={fermer} /> : null;
  return { boutons, feuilles };
}

/** The parts of a message beyond its text: a poll, a one-time view, a schedule, a hidden text, marks. */
export function PartiesBulle({ o, m, p }: { o: ContexteOutils; m: F.MessageFil; p: A.PartiesMessage }) {
  const voter = async (choix: number[]) => {
    if (await demander(o, 'POST', '/sondage/voter', actionSondage, { corps: { message: m.id, choix }, fonction: 'sondages' })) await o.relire();
  };
  const ouvrir = async (): Promise<string | null> => {
    const r = await demander<{ donnees?: unknown; mime?: unknown }>(o, 'POST', '/messages/vue-unique/ouvrir', actionVueUnique, { corps: { message: m.id }, fonction: 'vueUnique' });
    if (!r) {
      await o.relire();
      return null;
    }
    if (typeof r.donnees !== 'string') return (o.c.message("Le fichier ne s'ouvre pas pour l'instant.", 'rouge'), null);
    return URL.createObjectURL(new Blob([octets(r.donnees)], { type: typeof r.mime === 'string' ? r.mime : p.vueUnique?.mime }));
  };
  const annuler = async () => {
    if (p.programme && (await demander(o, 'POST', '/programmes/annuler', actionProgramme, { corps: { id: p.programme.id } }))) await o.relire();
  };
  const reveler = async () => {
    if (await demander(o, 'POST', '/messages/reveler', ["L'affichage de ce message", 'ms'], { corps: { message: m.id } })) await o.relire();
  };
  return (
    <>
      {p.epingle || p.favori ? <span class="detail-ligne">{[p.epingle ? 'Épinglé' : '', p.favori ? 'Favori' : ''].filter(Boolean).join(' · ')}</span> : null}
      {p.sondage ? <SondageBulle s={p.sondage} voter={(x) => void voter(x)} /> : null}
      {p.vueUnique ? <VueUniqueBulle v={p.vueUnique} moi={m.auteur.moi} ouvrir={ouvrir} /> : null}
      {p.programme ? <LigneProgramme pour={p.programme.pour} annuler={() => void annuler()} /> : null}
      {p.aReveler ? (
        <button class="bouton" onClick={() => void reveler()}>
          Révéler
        </button>
      ) : null}
    </>
  );
}

/** Whether a message's parts take the place of its text. */
export function partiesSansTexte(p: A.PartiesMessage | undefined): boolean {
  return !!p && (!!p.sondage || !!p.vueUnique || p.aReveler);
}

/** The language chooser of a translation. */
function ChoixLangue({ traduire }: { traduire: (langue: string) => void }) {
  const [langue, setLangue] = useState<string>(A.languesTraduction[0]);
  return (
    <span class="actions-service">
      <label>
        Langue{' '}
        <select value={langue} onChange={(e) => setLangue((e.target as HTMLSelectElement).value)}>
          {A.languesTraduction.map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <button class="bouton" onClick={() => traduire(langue)}>
        Traduire en {langue}
      </button>
    </span>
  );
}

function LigneTraduction({ t }: { t: { langue: string; texte: string } | null }) {
  return t ? (
    <p class="traduction-fil">
      <span class="detail-ligne">{`Traduit en ${t.langue} · `}</span>
      {t.texte}
    </p>
  ) : null;
}

const actionTraduction: [string, Accord] = ['La traduction', 'fs'];

/** The translation of a message of the personal space: the service cannot read it, so its text goes with
 * the request, once the user agreed to send this message to Qor. */
export function TraduirePersonnel({ c, m }: { c: Coquille; m: { id: string; texte: string | null } }) {
  const [ouvert, setOuvert] = useState(false);
  const [traduction, setTraduction] = useState<{ langue: string; texte: string } | null>(null);
  const [confirmation, demanderQor] = useConfirmationQor(true);
  if (!m.texte) return null;
  const texte = m.texte;
  const traduire = async (langue: string) => {
    if (!(await demanderQor())) return;
    const r = await requeteV2<{ traduction?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/messages/traduire', {
      corps: { message: m.id, langue, texte },
      fonction: 'traduction',
    });
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? A.texteSansFonction(...actionTraduction) : r.message, 'rouge');
    if (typeof r.v?.traduction === 'string') {
      setTraduction({ langue, texte: r.v.traduction });
      setOuvert(false);
    }
  };
  const ouvrir = () => {
    if (A.fonctionOfferte(c.capacites, 'traduction')) setOuvert((x) => !x);
    else c.message(A.texteSansFonction(...actionTraduction), 'rouge');
  };
  return (
    <>
      <LigneTraduction t={traduction} />
      <span class={`actions-repos ${ouvert ? 'ouvert' : ''}`}>
        <button class="lien" aria-expanded={ouvert} onClick={ouvrir}>
          Traduire
        </button>
      </span>
      {ouvert ? <ChoixLangue traduire={(l) => void traduire(l)} /> : null}
      {confirmation}
    </>
  );
}

interface Accuse {
  nom: string;
  distribueLe: string | null;
  luLe: string | null;
}

/** The further actions on one message, behind "Plus". */
export function ActionsServiceBulle({ o, m, p, demanderQor }: { o: ContexteOutils; m: F.MessageFil; p: A.PartiesMessage; demanderQor: (detail?: string) => Promise<boolean> }) {
  const [ouvert, setOuvert] = useState(false);
  const [panneau, setPanneau] = useState<'traduire' | 'transferer' | null>(null);
  const [traduction, setTraduction] = useState<{ langue: string; texte: string } | null>(null);
  const [cibles, setCibles] = useState<{ id: string; nom: string }[]>([]);
  const [cible, setCible] = useState('');
  const [accuses, setAccuses] = useState<Accuse[] | null>(null);
  if (m.supprime) return null;
  const relireSi = async (r: unknown) => r !== null && (await o.relire());
  const epingler = async () => relireSi(await demander(o, 'POST', '/messages/epingler', ["L'épinglage", 'ms'], { corps: { id: m.id, oui: !p.epingle } }));
  const etoiler = async () => {
    const r = await demander(o, 'POST', '/messages/favori', ['Les favoris', 'mp'], { corps: { message: m.id, actif: !p.favori }, fonction: 'favoris' });
    if (r) o.c.message(p.favori ? 'Retiré des favoris.' : 'Ajouté aux favoris');
    await relireSi(r);
  };
  const traduire = async (langue: string) => {
    if (!(await demanderQor())) return;
    const r = await demander<{ traduction?: unknown }>(o, 'POST', '/messages/traduire', actionTraduction, { corps: { message: m.id, langue }, fonction: 'traduction' });
    if (r && typeof r.traduction === 'string') {
      setTraduction({ langue, texte: r.traduction });
      setPanneau(null);
    }
  };
  const ouvrirTransfert = async () => {
    setPanneau('transferer');
    const r = await o.requete<{ conversations?: unknown }>('GET', '/conversations');
    const liste = r.etat === 'ok' && Array.isArray(r.v?.conversations) ? (r.v.conversations as Record<string, unknown>[]) : [];
    const l = liste.filter((x) => x && typeof x.id === 'string' && typeof x.nom === 'string' && !x.demande).map((x) => ({ id: x.id as string, nom: x.nom as string }));
    setCibles(l);
    setCible(l[0]?.id ?? '');
  };
  const transferer = async () => {
    if (!cible) return;
    const r = await demander(o, 'POST', '/messages/transferer', ['Le transfert', 'ms'], { corps: { message: m.id, vers: [cible] } });
    if (r) {
      o.c.message('Message transféré.');
      setPanneau(null);
    }
  };
  const lireAccuses = async () => {
    const r = await demander<{ accuses?: unknown }>(o, 'GET', '/messages/accuses', ['Les accusés de réception', 'mp'], { requete: [['message', m.id]] });
    if (r)
      setAccuses(
        (Array.isArray(r.accuses) ? (r.accuses as Record<string, unknown>[]) : [])
          .filter((x) => x && typeof x.nom === 'string')
          .map((x) => ({ nom: x.nom as string, distribueLe: typeof x.distribueLe === 'string' ? x.distribueLe : null, luLe: typeof x.luLe === 'string' ? x.luLe : null })),
      );
  };
  return (
    <>
      <LigneTraduction t={traduction} />
      {accuses ? (
        <ul class="liste-espace" aria-label="Accusés de réception">
          {accuses.map((x) => (
            <li key={x.nom}>
              {x.nom} <span class="detail-ligne">{x.luLe ? `lu le ${A.texteDate(x.luLe)}` : x.distribueLe ? `distribué le ${A.texteDate(x.distribueLe)}` : 'envoyé'}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <span class={`actions-service actions-repos ${ouvert ? 'ouvert' : ''}`}>
        <button class="lien" aria-expanded={ouvert} onClick={() => setOuvert((x) => !x)}>
          Plus
        </button>
        {ouvert ? (
          <>
            {p.programme ? null : (
              <>
                <button class="lien" onClick={() => void epingler()}>
                  {p.epingle ? 'Désépingler' : 'Épingler'}
                </button>
                <button class="lien" onClick={() => void etoiler()}>
                  {p.favori ? 'Retirer des favoris' : 'Favori'}
                </button>
              </>
            )}
            {/* One's own words need no translation. */}
            {m.texte && !m.auteur.moi ? (
              <button class="lien" aria-expanded={panneau === 'traduire'} onClick={() => offerte(o, 'traduction', actionTraduction) && setPanneau('traduire')}>
                Traduire
              </button>
            ) : null}
            {!p.vueUnique && !p.programme ? (
              <button class="lien" aria-expanded={panneau === 'transferer'} onClick={() => void ouvrirTransfert()}>
                Transférer
              </button>
            ) : null}
            {m.auteur.moi && !p.programme ? (
              <button class="lien" onClick={() => void lireAccuses()}>
                Accusés de réception
              </button>
            ) : null}
          </>
        ) : null}
      </span>
      {panneau === 'traduire' ? <ChoixLangue traduire={(l) => void traduire(l)} /> : null}
      {panneau === 'transferer' ? (
        <span class="actions-service">
          <label>
            Vers{' '}
            <select value={cible} onChange={(e) => setCible((e.target as HTMLSelectElement).value)}>
              {cibles.map((x) => (
                <option key={x.id} value={x.id}>
                  {x.nom}
                </option>
              ))}
            </select>
          </label>
          <button class="bouton" disabled={!cible} onClick={() => void transferer()}>
            Transférer le message
          </button>
        </span>
      ) : null}
    </>
  );
}

interface Media {
  id: string;
  nom: string;
  mime: string;
  taille: number;
  url: string | null;
}

/** The thread's own tools: a summary, its media (pictures and documents, then links), a group's invitation
 * link (on the group's own screen), and the assistant's proposals. */
export function OutilsFil({
  o,
  nom,
  groupe,
  ouvrirPiece,
  demanderQor,
}: {
  o: ContexteOutils;
  nom: string;
  groupe: boolean;
  ouvrirPiece: (p: Media) => void;
  demanderQor: () => Promise<boolean>;
}) {
  const [resume, setResume] = useState<string | null>(null);
  const [medias, setMedias] = useState<{ pieces: Media[]; liens: string[] } | null>(null);
  const [propositions, setPropositions] = useState<{ id: string; texte: string }[]>([]);
  const lirePropositions = async () => {
    if (!o.id || !A.fonctionOfferte(o.c.capacites, 'propose')) return;
    const r = await o.requete<{ propositions?: unknown }>('GET', '/propositions', { requete: [['conversation', o.id]], fonction: 'propose' });
    if (r.etat === 'ok')
      setPropositions(
        (Array.isArray(r.v?.propositions) ? (r.v.propositions as Record<string, unknown>[]) : [])
          .filter((x) => x && typeof x.id === 'string' && typeof x.texte === 'string')
          .map((x) => ({ id: x.id as string, texte: x.texte as string })),
      );
  };
  useEffect(() => void lirePropositions(), [o.id]);
  if (!o.id) return null;
  const conv = o.id;
  const resumer = async () => {
    if (!A.fonctionOfferte(o.c.capacites, 'resume')) return o.c.message(A.texteSansFonction('Le résumé', 'ms'), 'rouge');
    if (!(await demanderQor())) return;
    const r = await demander<{ resume?: unknown }>(o, 'POST', '/conversation/resume', ['Le résumé', 'ms'], { corps: { id: conv }, fonction: 'resume' });
    if (r && typeof r.resume === 'string') setResume(r.resume);
  };
  const lireMedias = async () => {
    const r = await demander<{ medias?: unknown }>(o, 'GET', '/conversation/medias', ['Les médias de la conversation', 'mp'], { requete: [['id', conv]] });
    if (!r) return;
    const liste = (k: string) => (Array.isArray((r as Record<string, unknown>)[k]) ? ((r as Record<string, unknown>)[k] as Record<string, unknown>[]) : []).filter((x) => x && typeof x === 'object');
    setMedias({
      pieces: [...liste('medias'), ...liste('documents')]
        .filter((x) => typeof x.id === 'string' && typeof x.nom === 'string')
        .map((x) => ({ id: x.id as string, nom: x.nom as string, mime: typeof x.mime === 'string' ? x.mime : '', taille: Number(x.taille) || 0, url: typeof x.url === 'string' ? x.url : null })),
      liens: liste('liens').flatMap((x) => (typeof x.url === 'string' ? [x.url] : [])),
    });
  };
  const agir = async (id: string, action: 'accepter' | 'ignorer') => {
    if (!(await demander(o, 'POST', '/propositions/agir', ['Les propositions', 'fp'], { corps: { id, action }, fonction: 'propose' }))) return;
    setPropositions((l) => l.filter((x) => x.id !== id));
    await o.relire();
  };
  return (
    <div class="outils-fil">
      <span class="actions-service">
        <button class="lien" onClick={() => void resumer()}>
          Résumer
        </button>
        <button class="lien" aria-expanded={medias !== null} onClick={() => (medias ? setMedias(null) : void lireMedias())}>
          Médias
        </button>
        {groupe ? (
          <button class="lien" onClick={() => o.c.ouvrir('lienInvitation', { id: conv, nom })}>
            Inviter
          </button>
        ) : null}
      </span>
      {resume ? (
        <Avis texte={resume} role="status" classe="resume-fil" />
      ) : null}
      {medias ? (
        <ul class="liste-espace" aria-label="Médias de la conversation">
          {medias.pieces.length || medias.liens.length ? null : <li>Aucun média</li>}
          {medias.pieces.map((x) => (
            <li key={x.id}>
              {x.url ? <button class="lien" onClick={() => ouvrirPiece(x)}>{`${x.nom} · ${F.tailleLisible(x.taille)}`}</button> : x.nom}
            </li>
          ))}
          {medias.liens.map((u) => (
            <li key={u}>{u}</li>
          ))}
        </ul>
      ) : null}
      {propositions.length ? (
        <ul class="liste-espace" aria-label="Propositions de Qor">
          {propositions.map((x) => (
            <li key={x.id}>
              <span>{x.texte}</span>
              <button class="lien" onClick={() => void agir(x.id, 'accepter')}>
                Accepter
              </button>
              <button class="lien" onClick={() => void agir(x.id, 'ignorer')}>
                Ignorer
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
