// The thread of a conversation of the messaging service: a group, an open conversation, or the direct
// conversation with another account (made on the first message). Messages are read from the service;
// texts go with POST /conversation/envoyer, files first in chunks to /conversation/piece/morceau, and an
// attachment shown opens through `v2_lire_piece`.
import { useEffect, useState } from 'preact/hooks';
import { identifiantSur } from '../clients/fiche';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { requeteV2, type OptionsRequete, type ReponseV2 } from '../services/requetes';
import * as F from './fils';
import { televerser } from './televersement';

export const texteAbsente = "Cette conversation n'existe plus, ou vous n'en êtes plus membre.";

function base64(f: File): Promise<string> {
  return new Promise((resoudre, rejeter) => {
    const r = new FileReader();
    r.onload = () => resoudre(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => rejeter(r.error);
    r.readAsDataURL(f);
  });
}

function octets(b64: string): Uint8Array<ArrayBuffer> {
  const s = atob(b64);
  const o = new Uint8Array(new ArrayBuffer(s.length));
  for (let i = 0; i < s.length; i++) o[i] = s.charCodeAt(i);
  return o;
}

/** A conversation the service does not know (404, read as the service's "not here"). */
function absente(r: ReponseV2<unknown>): r is { etat: 'indisponible' } | Extract<ReponseV2<unknown>, { etat: 'refus' }> {
  return r.etat === 'indisponible' || (r.etat === 'refus' && r.statut === 404);
}

type Lecture = { etat: 'attente' } | { etat: 'ok'; messages: F.MessageFil[] } | { etat: 'absente' } | { etat: 'erreur'; message: string };

export function FilService({ cle }: { cle: string }) {
  const c = useCoquille();
  const cible = F.conversationService(cle)!;
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  // Open conversations live in the space "ouvert"; the others in the current one.
  const espace = cible.genre === 'ouvert' ? 'ouvert' : c.transport;
  const [id, setId] = useState<string | null>(cible.genre === 'compte' ? null : cible.valeur);
  const [nom, setNom] = useState(cible.genre === 'compte' ? 'Nouvelle conversation' : 'Conversation');
  const [lecture, setLecture] = useState<Lecture>(cible.genre === 'compte' ? { etat: 'ok', messages: [] } : { etat: 'attente' });
  const [texte, setTexte] = useState('');
  const [fichiers, setFichiers] = useState<File[]>([]);
  const [envoi, setEnvoi] = useState(false);

  const requete = <T,>(methode: string, chemin: string, options: OptionsRequete = {}): Promise<ReponseV2<T>> =>
    requeteV2<T>(c.executerSilencieux, c.capacites, c.transport, methode, `${base}${chemin}`, options);

  const relire = async (conversation: string) => {
    if (!identifiantSur(conversation)) return setLecture({ etat: 'absente' });
    const r = await requete<{ messages?: unknown }>('GET', '/conversation/messages', { requete: [['id', conversation]] });
    if (r.etat === 'ok') setLecture({ etat: 'ok', messages: F.lireMessagesFil((Array.isArray(r.v?.messages) ? r.v.messages : []).map((m) => ({ fil: cle, ...m }))) });
    else if (absente(r)) setLecture({ etat: 'absente' });
    else setLecture({ etat: 'erreur', message: r.message });
  };

  useEffect(() => {
    if (id === null) return;
    if (!identifiantSur(id)) return setLecture({ etat: 'absente' });
    void requete<{ nom?: unknown }>('GET', '/conversation', { requete: [['id', id]] }).then((r) => {
      if (r.etat === 'ok' && typeof r.v?.nom === 'string' && r.v.nom) setNom(r.v.nom);
      if (absente(r)) setLecture({ etat: 'absente' });
      else void relire(id);
    });
  }, []);

  const choisirFichiers = (e: Event) => {
    const champ = e.target as HTMLInputElement;
    const choisis = Array.from(champ.files ?? []);
    champ.value = '';
    const tous = [...fichiers, ...choisis];
    const refus = F.refusPieces(tous.map((f) => ({ nom: f.name, taille: f.size })));
    if (refus) return c.message(refus, 'rouge');
    const autre = choisis.find((f) => !F.typeAccepte(f.name, f.type));
    if (autre) return c.message(`« ${autre.name} » n'est pas un type de fichier accepté.`, 'rouge');
    setFichiers(tous);
  };

  /** The conversation to write in: the direct one is made with the other account on the first message. */
  const conversation = async (): Promise<string | null> => {
    if (id !== null) return id;
    const r = await requete<{ id?: unknown }>('POST', '/conversations', { corps: { genre: 'direct', membres: [`c:${cible.valeur}`], espace } });
    if (r.etat !== 'ok' || !identifiantSur(r.v?.id)) {
      c.message("La conversation n'a pas pu être créée.", 'rouge');
      return null;
    }
    setId(r.v.id);
    return r.v.id;
  };

  const envoyer = async (e: Event) => {
    e.preventDefault();
    const t = texte.trim();
    if (envoi || (!t && !fichiers.length)) return;
    setEnvoi(true);
    try {
      const conv = await conversation();
      if (!conv) return;
      const televersements: string[] = [];
      for (const f of fichiers) {
        const r = await televerser(c.executerSilencieux, c.capacites, c.transport, conv, f.name, await base64(f), espace);
        if (!r.ok) return c.message(r.message, 'rouge');
        televersements.push(r.id);
      }
      const corps: Record<string, unknown> = { id: conv, espace, texte: t, reponseA: null, mentions: [], silencieux: false, idClient: F.idClient() };
      if (televersements.length) corps.televersements = televersements;
      const r = await requete('POST', '/conversation/envoyer', { corps });
      if (r.etat !== 'ok') return c.message(absente(r) ? texteAbsente : r.message, 'rouge');
      setTexte('');
      setFichiers([]);
      await relire(conv);
    } finally {
      setEnvoi(false);
    }
  };

  const ouvrirPiece = async (p: F.MessageFil['pieces'][number]) => {
    let r: { donnees?: unknown; mime?: unknown };
    try {
      r = await c.executer<{ donnees?: unknown; mime?: unknown }>('v2_lire_piece', { url: p.url, espace: c.transport });
    } catch {
      return;
    }
    if (typeof r?.donnees !== 'string') return c.message("Le fichier ne s'ouvre pas pour l'instant.", 'rouge');
    const lien = document.createElement('a');
    lien.href = URL.createObjectURL(new Blob([octets(r.donnees)], { type: typeof r.mime === 'string' ? r.mime : p.mime }));
    lien.download = p.nom;
    lien.click();
  };

  const elements = lecture.etat === 'ok' ? F.elementsFil(lecture.messages, Date.now()) : [];
  return (
    <div class="ecran-fil fil-service">
      <header class="entete">
        <button class="lien" onClick={c.retour}>
          Retour
        </button>
        <h2>{nom}</h2>
      </header>
      {lecture.etat === 'absente' ? (
        <p class="etat-espace" role="status">
          {texteAbsente}
        </p>
      ) : lecture.etat === 'erreur' ? (
        <p class="erreur-etat" role="alert">
          {lecture.message}
        </p>
      ) : null}
      <ul class="fil-messages" aria-label={`Messages avec ${nom}`}>
        {elements.flatMap((el, i) =>
          el.genre === 'jour'
            ? [
                <li key={`j${i}`} class="jour">
                  {el.libelle}
                </li>,
              ]
            : (el.genre === 'appels' ? el.messages : [el.m]).map((m) => (
                <li key={m.id} class={`bulle ${m.auteur.moi ? 'moi' : ''}`} data-id={m.id}>
                  {!m.auteur.moi && m.auteur.nom ? <span class="auteur">{m.auteur.nom}</span> : null}
                  {m.texte || !m.pieces.length ? <p class="texte-bulle">{F.texteMessage(m)}</p> : null}
                  {!m.supprime
                    ? m.pieces.map((p) =>
                        p.url ? (
                          <button key={p.id} class="lien piece" onClick={() => void ouvrirPiece(p)}>
                            {`${p.nom} · ${F.tailleLisible(p.taille)}`}
                          </button>
                        ) : null,
                      )
                    : null}
                  <span class="heure-ligne">{F.heure(m.date)}</span>
                </li>
              )),
        )}
      </ul>
      {fichiers.length ? (
        <ul class="pieces-choisies">
          {fichiers.map((f) => (
            <li key={f.name}>
              {`${f.name} · ${F.tailleLisible(f.size)}`}
              <button class="lien" onClick={() => setFichiers((l) => l.filter((x) => x !== f))}>
                Retirer
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {lecture.etat === 'ok' ? (
        <form class="composeur" aria-label="Composer un message" onSubmit={envoyer}>
          <label class="bouton">
            <Icone nom="joindre" />
            Joindre
            <input type="file" multiple class="lecteur-ecran" aria-label="Joindre des fichiers" onChange={choisirFichiers} />
          </label>
          <textarea
            aria-label="Message"
            value={texte}
            onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                (e.currentTarget.form as HTMLFormElement | null)?.requestSubmit();
              }
            }}
          />
          <button class="bouton vert" type="submit" disabled={envoi}>
            <Icone nom="envoyer" />
            Envoyer
          </button>
        </form>
      ) : null}
    </div>
  );
}
