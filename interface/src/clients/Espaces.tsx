// The client spaces of an account that is a client of firms: the space chooser, linking the account to a
// firm with its code, the linked firms with their revocation, and one firm's space (conversation,
// documents, sending a document, the firm's video and phone).
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { DemandesCabinet } from './Demandes';
import { dateCourte } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { normaliserCodeCabinet } from './fiche';
import { base64 } from '../pont/binaire';
import { Entete } from '../espace/commun';
import { Avis } from '../commun/annonces';

export interface CabinetRelie {
  id: string;
  cabinet: string;
  ville: string;
  relieLe: string | null;
  telephone: string | null;
  visio: string | null;
}

/** The linked firms of GET /comptes/v2/cabinets; entries without a safe id or a name are left out. */
export function lireCabinets(corps: unknown): CabinetRelie[] {
  const liste = Array.isArray(corps) ? corps : Array.isArray((corps as { cabinets?: unknown } | null)?.cabinets) ? (corps as { cabinets: unknown[] }).cabinets : [];
  const r: CabinetRelie[] = [];
  for (const x of liste as Record<string, unknown>[]) {
    if (!x || !identifiantSur(x.id) || typeof x.cabinet !== 'string' || !x.cabinet) continue;
    const t = (v: unknown) => (typeof v === 'string' && v ? v : null);
    r.push({ id: x.id, cabinet: x.cabinet, ville: t(x.ville) ?? '', relieLe: t(x.relieLe), telephone: t(x.telephone), visio: t(x.visio) });
  }
  return r;
}

export const texteCodeRefuse = 'Ce code ne permet pas de relier votre compte. Vérifiez-le, ou demandez-en un nouveau à votre cabinet.';
export const dixMo = 10 * 1024 * 1024;

function useCabinets(): [CabinetRelie[] | null, () => void] {
  const c = useCoquille();
  const [cabinets, setCabinets] = useState<CabinetRelie[] | null>(null);
  const [n, setN] = useState(0);
  useEffect(() => {
    let actif = true;
    requeteV2(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/cabinets', { fonction: 'clientCabinet' }).then((r) => {
      if (actif) setCabinets(r.etat === 'ok' ? lireCabinets(r.v) : []);
    });
    return () => {
      actif = false;
    };
  }, [n, c.capacites]);
  return [cabinets, () => setN((x) => x + 1)];
}


export function ChoixEspaces() {
  const c = useCoquille();
  const [cabinets] = useCabinets();
  return (
    <div class="liste espaces">
      <Entete titre="Espaces" />
      {(cabinets ?? []).map((k) => (
        <button key={k.id} class="ligne" onClick={() => c.ouvrir('cabinetClient', { ...k })}>
          <span class="titre-ligne">{`Client de ${k.cabinet}`}</span>
        </button>
      ))}
      <button class="ligne" onClick={() => c.choisirOnglet('discussions')}>
        <span class="titre-ligne">Personnel</span> <span class="detail-ligne">Famille et amis · chiffré</span>
      </button>
      <button class="ligne" onClick={() => c.ouvrir('entreprise')}>
        <span class="titre-ligne">Mon entreprise</span>
      </button>
      <h3>Ajouter un espace</h3>
      <button class="ligne" onClick={() => c.ouvrir('relierCabinet')}>
        <span class="titre-ligne">Relier mon cabinet</span> <span class="detail-ligne">J'ai reçu un code de mon assureur, de mon cabinet…</span>
      </button>
    </div>
  );
}

export function RelierCabinet() {
  const c = useCoquille();
  const [code, setCode] = useState('');
  const [mobile, setMobile] = useState('');
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const [cabinets, relire] = useCabinets();

  const relier = async (e: Event) => {
    e.preventDefault();
    setErreur(null);
    const normal = normaliserCodeCabinet(code);
    if (!normal) return setErreur(texteCodeRefuse);
    setEnvoi(true);
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/cabinets/lier', { corps: { mobile: mobile.trim(), code: normal } });
    setEnvoi(false);
    if (r.etat === 'ok') {
      setCode('');
      relire();
    } else setErreur(r.etat === 'refus' ? texteCodeRefuse : r.etat === 'injoignable' ? r.message : 'Le service ne répond pas.');
  };
  const delier = async (k: CabinetRelie) => {
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', `/comptes/v2/cabinets/${k.id}/delier`, { corps: {} });
    if (r.etat === 'ok') {
      c.message(`Le lien avec ${k.cabinet} est révoqué.`);
      relire();
    } else c.message(r.etat === 'indisponible' ? 'Introuvable.' : r.message, 'rouge');
  };

  return (
    <div class="liste relier-cabinet">
      <Entete titre="Relier mon compte" />
      <p class="sous-titre">La liaison avec un cabinet</p>
      <form aria-label="Relier mon compte" onSubmit={relier}>
        <label>
          Code du cabinet
          <input name="code" value={code} onInput={(e) => setCode((e.target as HTMLInputElement).value)} autoComplete="off" />
        </label>
        <label>
          Mobile
          <input name="mobile" type="tel" value={mobile} onInput={(e) => setMobile((e.target as HTMLInputElement).value)} />
        </label>
        {erreur ? (
          <Avis texte={erreur} role="alert" classe="erreur-formulaire" />
        ) : null}
        <button class="bouton vert" type="submit" disabled={envoi || !code.trim() || !mobile.trim()}>
          Relier mon compte
        </button>
      </form>
      <h3>Cabinets reliés</h3>
      <ul class="cabinets-relies">
        {(cabinets ?? []).map((k) => (
          <li key={k.id}>
            <span class="titre-ligne">{k.cabinet}</span> <span class="detail-ligne">{`Relié depuis le ${dateCourte(k.relieLe)}`}</span>
            <button class="lien" onClick={() => delier(k)}>
              Révoquer
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

interface MessageCabinet {
  id: string;
  texte: string;
  moi: boolean;
}
interface DocumentCabinet {
  id: string;
  nom: string;
  taille: number;
}

function lireListe<T>(corps: unknown, cle: string, lire: (x: Record<string, unknown>) => T | null): T[] {
  const l = Array.isArray(corps) ? corps : ((corps as Record<string, unknown> | null)?.[cle] ?? []);
  return (Array.isArray(l) ? l : []).map((x) => (x && typeof x === 'object' ? lire(x as Record<string, unknown>) : null)).filter((x): x is T => x !== null);
}

export function CabinetClient({ cabinet }: { cabinet: CabinetRelie }) {
  const c = useCoquille();
  const [messages, setMessages] = useState<MessageCabinet[]>([]);
  const [documents, setDocuments] = useState<DocumentCabinet[]>([]);
  const [texte, setTexte] = useState('');
  const [n, setN] = useState(0);
  // The request a document is sent for, when the user answers one.
  const demande = useRef<string | null>(null);
  const lecteur = useRef<HTMLInputElement>(null);
  const base = `/comptes/v2/cabinets/${cabinet.id}`;
  const req = (methode: string, chemin: string, corps?: unknown) =>
    requeteV2(c.executerSilencieux, c.capacites, 'compte', methode, `${base}${chemin}`, corps === undefined ? {} : { corps });

  useEffect(() => {
    req('GET', '/conversation').then((r) => {
      if (r.etat !== 'ok') return;
      setMessages(lireListe(r.v, 'messages', (m) => (typeof m.id === 'string' && typeof m.texte === 'string' ? { id: m.id, texte: m.texte, moi: m.moi === true } : null)));
      // The firm's messages are now in front of the client: the firm's notices about them are read.
      void req('POST', '/avis/lus', {});
    });
    req('GET', '/documents').then((r) => {
      if (r.etat === 'ok')
        setDocuments(lireListe(r.v, 'documents', (d) => (identifiantSur(d.id) && typeof d.nom === 'string' ? { id: d.id, nom: d.nom, taille: Number(d.taille) || 0 } : null)));
    });
  }, [cabinet.id, n]);

  const envoyer = async (e: Event) => {
    e.preventDefault();
    if (!texte.trim()) return;
    const r = await req('POST', '/messages', { texte: texte.trim(), cle: `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}` });
    if (r.etat === 'ok') {
      setTexte('');
      setN((x) => x + 1);
    } else c.message(r.etat === 'indisponible' ? 'Introuvable.' : r.message, 'rouge');
  };
  const ouvrirDocument = async (d: DocumentCabinet) => {
    if (d.taille > dixMo) return c.message('Ce document dépasse 10 Mo : ouvrez-le depuis votre espace client en ligne.');
    const r = await req('GET', `/documents/${d.id}`);
    if (r.etat !== 'ok') c.message(r.etat === 'indisponible' ? 'Introuvable.' : r.message, 'rouge');
  };
  const deposer = async (e: Event) => {
    const champ = e.target as HTMLInputElement;
    const f = champ.files?.[0];
    champ.value = '';
    if (!f) return;
    if (f.size > dixMo) return c.message('Ce fichier dépasse 10 Mo. Envoyez une version plus légère.', 'rouge');
    const pour = demande.current;
    demande.current = null;
    const r = await req('POST', '/depots', pour ? { nom: f.name, contenu: await base64(f), demande: pour } : { nom: f.name, contenu: await base64(f) });
    if (r.etat === 'ok') {
      c.message(`« ${f.name} » est envoyé au cabinet.`);
      setN((x) => x + 1);
    } else c.message(r.etat === 'indisponible' ? 'Introuvable.' : r.message, 'rouge');
  };

  return (
    <div class="liste cabinet-client">
      <Entete titre={cabinet.cabinet} />
      <p class="sous-titre">{`Votre cabinet · ${cabinet.ville}`}</p>
      <div class="rangee">
        <button
          class="bouton"
          disabled={!cabinet.visio}
          onClick={() => cabinet.visio && c.executer('ouvrir_salle_visio', { lien: cabinet.visio, appel: null, audioSeul: false, nom: cabinet.cabinet, espace: 'poste' }).catch(() => {})}
        >
          Rejoindre la visio
        </button>
        <button class="bouton" disabled={!cabinet.telephone} onClick={() => cabinet.telephone && c.executer('appeler', { numero: cabinet.telephone }).catch(() => {})}>
          Appeler le cabinet
        </button>
      </div>
      <ul class="fil-messages" aria-label="Conversation avec le cabinet">
        {messages.map((m) => (
          <li key={m.id} class={m.moi ? 'bulle moi' : 'bulle'}>
            {m.texte}
          </li>
        ))}
      </ul>
      <form class="composeur" onSubmit={envoyer}>
        <textarea aria-label="Message au cabinet" value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
        <button class="bouton vert" type="submit">
          Envoyer
        </button>
      </form>
      <h3>Documents</h3>
      <ul class="documents">
        {documents.map((d) => (
          <li key={d.id}>
            <button class="lien" onClick={() => ouvrirDocument(d)}>
              {d.nom}
            </button>
          </li>
        ))}
      </ul>
      <label class="bouton">
        Envoyer un document
        <input ref={lecteur} type="file" class="lecteur-ecran" onChange={deposer} onClick={(e) => e.isTrusted && (demande.current = null)} />
      </label>
      <DemandesCabinet
        req={(m, chemin) => req(m, chemin)}
        n={n}
        deposer={(id) => {
          demande.current = id;
          lecteur.current?.click();
        }}
      />
    </div>
  );
}
