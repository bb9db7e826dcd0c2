// One thread with its composer: the station thread of a station, member, secretariat, call or number,
// or a client's thread (texts sent to the client's mobile). Messages shown are marked read; reactions,
// editing and deleting of station messages; files and station voice messages.
import { appuiLong } from './appuiLong';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import { requeteV2 } from '../services/requetes';
import * as F from './fils';
import { Micro } from './Micro';
import { useMessagerie } from './useMessagerie';
import { Icone } from '../contexte/Icone';
import { ActionsMessage, ApercuPiece } from './ActionsMessage';
import { ActionsBulle, Composeur, memorise, MessagesFil, PiecesChoisies, ReactionsBulle, useFichiersChoisis, useSaisie, useVitesseVocal } from './composeur';
import { base64, octets } from '../pont/binaire';
import { Entete, ErreurEtat } from '../commun/champs';
import { capacitesFil } from './capacites';
import { estLigneSysteme, LigneSysteme, PartieSpeciale } from './PartieSpeciale';
import { texteVueUniqueStation, VueUniqueAbsente } from './vueUnique';
import { useAssistant } from './assistantSaisie';
import { brouillonLocal, oublierBrouillon, useBrouillonLocal } from './brouillons';
import { outilsComposeur } from './capacitesFil';
import { TexteMisEnForme } from './TexteMisEnForme';
import { direArrivees, montrerFil } from './filAffiche';

function Vocal({ m }: { m: F.MessageFil }) {
  const c = useCoquille();
  const [lecteur, setLecteur] = useState<HTMLAudioElement | null>(null);
  const [joue, setJoue] = useState(false);
  const [vitesse, changerVitesse] = useVitesseVocal(lecteur);
  const basculer = async () => {
    if (lecteur) {
      if (joue) lecteur.pause();
      else await lecteur.play().catch(() => c.message('La lecture n\'a pas démarré.', 'rouge'));
      return;
    }
    let r: { audio?: unknown; mime?: unknown } | null = null;
    try {
      r = await c.executerSilencieux('lire_vocal', { id: m.id });
    } catch {
      r = null;
    }
    if (!r || typeof r.audio !== 'string') return c.message("Ce vocal ne s'écoute pas encore ici : lisez sa transcription.");
    const a = new Audio(URL.createObjectURL(new Blob([octets(r.audio)], { type: typeof r.mime === 'string' ? r.mime : 'audio/mp4' })));
    a.onplay = () => setJoue(true);
    a.onpause = () => setJoue(false);
    a.onended = () => setJoue(false);
    setLecteur(a);
    await a.play().catch(() => c.message("La lecture n'a pas démarré.", 'rouge'));
  };
  return (
    <div class="vocal">
      <button class="rond" aria-label={joue ? 'Mettre en pause' : 'Écouter le message vocal'} onClick={basculer}>
        <Icone nom={joue ? 'pause' : 'lire'} />
      </button>
      <span>{`${Math.round(m.vocal!.dureeMs / 1000)} s`}</span>
      <button class="lien" onClick={changerVitesse}>
        {F.texteVitesse(vitesse)}
      </button>
      {m.vocal?.transcription ? (
        <p class="transcription-vocal">
          {m.vocal.transcription} <span class="detail-ligne">Lu par Qor</span>
        </p>
      ) : null}
    </div>
  );
}

/** One message; drawn again only when the message or what it calls changes. */
const Bulle = memorise(function Bulle({ m, modifier, relire }: { m: F.MessageFil; modifier: (m: F.MessageFil) => void; relire: () => void }) {
  const c = useCoquille();
  const marque = m.auteur.moi ? (m.lusPar.length ? 'lu' : 'envoyé') : null;
  const reagir = (emoji: string) => {
    const deja = m.reactions.some((r) => r.emoji === emoji && r.moi);
    c.executer('reagir_message', { id: m.id, emoji, ajouter: !deja }).then(relire, () => {});
  };
  const supprimer = () => c.executer('supprimer_message', { id: m.id }).then(relire, () => {});
  if (estLigneSysteme(m)) return <LigneSysteme m={m} />;
  return (
    <li class={`bulle ${m.auteur.moi ? 'moi' : ''}`} data-id={m.id} {...appuiLong}>
      {!m.auteur.moi && m.auteur.nom ? <span class="auteur">{m.auteur.nom}</span> : null}
      {m.vocal && !m.supprime ? <Vocal m={m} /> : m.speciale && !m.texte ? null : m.texte && !m.supprime && !m.illisible ? <TexteMisEnForme texte={m.texte} /> : <p class="texte-bulle">{F.texteMessage(m)}</p>}
      <PartieSpeciale m={m} actifs />
      {!m.supprime
        ? m.pieces.flatMap((p) => [
            <button
              key={p.id}
              class="lien piece"
              onClick={() => c.executer('enregistrer_piece', { id: m.id, piece: p.id }).then((chemin) => c.message(`Enregistré : ${String(chemin).split('/').slice(-2).join('/')}`), () => {})}
            >
              {`${p.nom} · ${F.tailleLisible(p.taille)}`}
            </button>,
            <ApercuPiece key={`${p.id}:apercu`} m={m} piece={p} />,
          ])
        : null}
      <span class="heure-ligne">
        {F.heure(m.date)}
        {m.modifie && !m.supprime ? ' · modifié' : ''}
        {marque ? ` · ${marque}` : ''}
      </span>
      <ActionsMessage m={m} relire={relire} />
      <ReactionsBulle m={m} reagir={reagir} />
      <ActionsBulle
        m={m}
        reagir={reagir}
        modifier={m.auteur.moi && m.peut.modifier && m.texte !== null ? () => modifier(m) : null}
        supprimerPourTous={m.auteur.moi && m.peut.supprimer ? supprimer : null}
        supprimerPourMoi={m.auteur.moi ? () => c.message('« Supprimer pour moi » arrive bientôt dans ce fil.') : null}
      />
    </li>
  );
});

const PliAppels = memorise(function PliAppels({ messages, modifier, relire }: { messages: F.MessageFil[]; modifier: (m: F.MessageFil) => void; relire: () => void }) {
  const [ouvert, setOuvert] = useState(false);
  if (ouvert) return <>{messages.map((m) => <Bulle key={m.id} m={m} modifier={modifier} relire={relire} />)}</>;
  return (
    <li class="pli-appels">
      <button class="lien" aria-expanded="false" onClick={() => setOuvert(true)}>
        {F.libelleAppels(messages)}
      </button>
    </li>
  );
});

/** One composer per thread: opening another thread in the same place starts from that thread's own draft. */
export function Fil({ cle, mobile }: { cle: string; mobile: string | null }) {
  return <FilDe key={cle} cle={cle} mobile={mobile} />;
}

function FilDe({ cle, mobile }: { cle: string; mobile: string | null }) {
  const c = useCoquille();
  const [vue, relire] = useMessagerie();
  const garde = brouillonLocal(cle);
  const saisie = useSaisie(garde);
  const { setTexte, edition } = saisie;
  const { fichiers, setFichiers, choisir: choisirFichiers, retirer } = useFichiersChoisis(c, garde?.fichiers);
  useBrouillonLocal(cle, saisie, fichiers, edition);
  const [envoi, setEnvoi] = useState(false);
  const marques = useRef(new Set<string>());
  const client = cle.startsWith('client:') ? cle.slice('client:'.length) : null;
  const destinataire = F.destinataireFil(cle);
  const capacites = capacitesFil(client ? { genre: 'client' } : { genre: 'poste', cle });
  const messages = useMemo(() => (vue?.messages ?? []).filter((m) => m.fil === cle), [vue, cle]);
  const nom = F.nomFil(cle, c.instantane.annuaire, messages);
  const assistant = useAssistant({ lire: saisie.lire, outils: outilsComposeur({ genre: client ? 'client' : 'poste' }, c.capacites), membres: [] });

  useEffect(() => {
    c.executerSilencieux('fil_affiche', { fil: cle }).catch(() => {});
    const cacher = montrerFil(cle);
    return () => {
      cacher();
      void c.executerSilencieux('fil_affiche', { fil: null }).catch(() => {});
    };
  }, [cle]);

  // Others' messages arriving while the thread is shown are told once, from the second reading on.
  const vus = useRef<Set<string> | null>(null);
  useEffect(() => {
    if (vue) vus.current = direArrivees(vus.current, messages);
  }, [messages]);

  // Others' unread messages become read once shown.
  const nonLus = messages.filter((m) => !m.auteur.moi && m.lu === false && !marques.current.has(m.id)).map((m) => m.id);
  useEffect(() => {
    if (!nonLus.length) return;
    for (const id of nonLus) marques.current.add(id);
    c.executerSilencieux('marquer_messages_lus', { ids: nonLus }).catch(() => {});
  }, [nonLus.join(',')]);

  const envoyerClient = async (t: string) => {
    if (!mobile) return c.message('Aucun numéro mobile connu pour ce client.', 'rouge');
    const r = await requeteV2<{ essai?: unknown }>(c.executerSilencieux, c.capacites, 'poste', 'POST', '/postes/v2/sms-client', {
      corps: { contact: client, mobile, texte: t },
      fonction: 'smsClient',
    });
    if (r.etat === 'ok') {
      setTexte('');
      oublierBrouillon(cle);
      if (r.v?.essai === true) c.message('SMS non envoyé (mode essai)');
    } else c.message(r.etat === 'indisponible' ? "L'envoi de SMS au client n'est pas encore disponible sur votre service." : r.message, 'rouge');
  };

  const envoyer = async (e: Event) => {
    e.preventDefault();
    const t = saisie.lire().trim();
    if (envoi || (!t && !fichiers.length)) return;
    if (client) return envoyerClient(t);
    if (!destinataire) return c.message('Choisissez d\'abord un destinataire.', 'rouge');
    setEnvoi(true);
    try {
      if (edition) {
        await c.executer('modifier_message', { id: edition.id, texte: t });
        saisie.terminer();
        oublierBrouillon(cle);
        return;
      }
      for (const f of fichiers) {
        await c.executer('envoyer_piece', { destinataire, fichier: await base64(f), nom: f.name, texte: null, idClient: F.idClient(), organisation: null, reponseA: null });
        setFichiers((l) => l.filter((x) => x !== f));
      }
      if (t) await c.executer('envoyer_message', { destinataire, texte: t, idClient: F.idClient(), organisation: null });
      setTexte('');
      oublierBrouillon(cle);
    } catch {
      // The runner showed the returned text; the composer keeps what was typed.
    } finally {
      setEnvoi(false);
      relire();
    }
  };

  const elements = useMemo(() => F.elementsFil(messages, Date.now()), [messages]);
  return (
    <div class="ecran-fil">
      <Entete retour={c.retour} titre={nom}>
        {!client ? (
          <button class="lien" onClick={() => c.executerSilencieux('relire_messages', {}).then(relire, relire)}>
            Actualiser
          </button>
        ) : null}
        {client ? (
          <button class="lien" onClick={() => c.ouvrir('ficheClient', { clientId: client }, { panneau: true })}>
            Fiche
          </button>
        ) : null}
      </Entete>
      {vue?.erreur ? <ErreurEtat texte={texteErreur(vue.erreur)} role="status" /> : null}
      <MessagesFil
        nom={nom}
        elements={elements}
        bulle={(el) =>
          el.genre === 'appels' ? (
            <PliAppels key={el.messages[0].id} messages={el.messages} modifier={saisie.modifier} relire={relire} />
          ) : (
            <Bulle key={el.m.id} m={el.m} modifier={saisie.modifier} relire={relire} />
          )
        }
      />
      <PiecesChoisies fichiers={fichiers} retirer={retirer} />
      <Composeur
        saisie={saisie}
        envoyer={envoyer}
        envoi={envoi}
        joindre={capacites.pieces ? choisirFichiers : null}
        assistant={assistant}
        outils={client ? null : <VueUniqueAbsente texte={texteVueUniqueStation} dire={(t) => c.message(t, 'rouge')} />}
      >
        <Micro destinataire={capacites.vocal ? destinataire : null} envoye={relire} />
      </Composeur>
    </div>
  );
}
