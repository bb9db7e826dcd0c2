// The screen of a call in progress: status, name, duration, and its controls (mute, keypad, hold, video,
// hand-over to Qor, transfer, conference, loudspeaker on mobile, hang-up), the attended-transfer card and
// the live transcription.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteEcranAbsent, useFabrique } from '../contexte/registre';
import { cleFilAppel, nomBoutonDiscussion, nouveauxMessages } from './discussion';
import type { AppelInstantane } from '../pont/types';
import { debutAppel, estCollegue, ligneEtat, nomAffiche, sousLigne } from './appel';
import { attente as basculer, enAttenteSurLeFil, geste, qorJoignable, texteQorInjoignable, useBasculeEnVol, versQor } from './geste';
import { Initiales } from './Initiales';
import { basculeSortie, sorties, surHautParleur, texteSortieImpossible } from './sortie';
import { BoiteTranscription } from './BoiteTranscription';
import { useDuree } from './useDuree';
import { demanderVisio } from '../visio/demandes';
import { Icone } from '../contexte/Icone';
import { BoutonsOutils } from './OutilsAppel';
import { useFicheAppelant } from './FicheAppelant';
import { contenuTiroir, ficheAutomatique } from './tiroirFiche';
import { offreAppel } from './offre';
import { BandeauDoubleAppel } from './DoubleAppel';
import { saisieTexte } from '../contexte/focus';
import { Titre } from '../commun/titre';
import { Avis, RegionAnnonce } from '../commun/annonces';

const touchesDtmf = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'];

/** The in-call keypad, in a sheet: its keys, or the same digits, `*` and `#` typed on the keyboard, go into
 * the call, in order; Escape closes it (the shell gives the keyboard back to "Clavier"). */
function ClavierDtmf({ id }: { id: string }) {
  const c = useCoquille();
  const [envoyees, setEnvoyees] = useState('');
  // One key after the other, as typed: a key waits for the one before it to be sent.
  const file = useRef<Promise<unknown>>(Promise.resolve());
  const envoyer = (t: string) => {
    file.current = file.current.then(async () => {
      const r = await geste(c.message, 'dtmf', { id, touches: t });
      if (r.ok) setEnvoyees((x) => x + t);
    });
  };
  const envoyerRef = useRef(envoyer);
  envoyerRef.current = envoyer;
  const fermer = useRef(() => c.feuille(null));
  fermer.current = () => c.feuille(null);
  useEffect(() => {
    const f = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || saisieTexte(e.target)) return;
      if (e.key === 'Escape') fermer.current();
      else if (touchesDtmf.includes(e.key)) envoyerRef.current(e.key);
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, []);
  return (
    <div class="clavier-dtmf">
      <h3>Clavier</h3>
      {/* The tones sent are told as they go; what the pad is for, shown before, is not. */}
      {envoyees ? null : <p class="sous-titre">Les touches partent dans l'appel</p>}
      <RegionAnnonce annonce={envoyees ? { texte: envoyees.slice(-24), rang: envoyees.length } : null} classeTexte="sous-titre" />
      <div class="touches">
        {touchesDtmf.map((t) => (
          <button key={t} class="touche" aria-label={t} onClick={() => envoyer(t)}>
            {t}
          </button>
        ))}
      </div>
    </div>
  );
}

function Transcription({ nomAppelant }: { nomAppelant: string }) {
  const c = useCoquille();
  const nomPoste = c.instantane.standard?.fiche?.libelle ?? null;
  return (
    <BoiteTranscription
      titre="Qor écoute · transcription en direct"
      nom={(q) => (q === 'appelant' ? nomAppelant : (nomPoste ?? 'Vous'))}
      enCours={(e) => `${e.texte}…`}
    />
  );
}

/** The call's thread beside the call: in the side panel on desktop, as a sheet under a compact call
 * header on mobile. */
function DiscussionAppel({ id, cle }: { id: string; cle: string }) {
  const c = useCoquille();
  const a = (c.instantane.appels ?? []).find((x) => x.id === id);
  const f = useFabrique('fil');
  const fil = f ? f({ cle }).rendu() : <p class="vide-liste">{texteEcranAbsent}</p>;
  if (c.bureau)
    return (
      <section class="discussion-appel" aria-label="Discussion pendant l'appel">
        <header class="entete">
          <h2>Discussion pendant l'appel</h2>
          <button class="lien" onClick={() => c.panneau(null)}>
            Fermer
          </button>
        </header>
        {fil}
      </section>
    );
  return (
    <section class="discussion-appel" aria-label="Discussion pendant l'appel">
      {a ? (
        <header class="entete appel-compact">
          <span class="titre-ligne">{nomAffiche(a, c.instantane.annuaire)}</span>
          <button class="bouton" aria-pressed={a.muet ? 'true' : 'false'} aria-keyshortcuts="m" onClick={() => geste(c.message, 'muet', { id, actif: !a.muet })}>
            <Icone nom={a.muet ? 'microCoupe' : 'micro'} />
            Muet
          </button>
          <button class="bouton rouge" onClick={() => geste(c.message, 'raccrocher', { id })}>
            <Icone nom="raccrocher" />
            Raccrocher
          </button>
        </header>
      ) : null}
      {fil}
    </section>
  );
}

/** The narrow layout's pull-up card of the caller: open by default when the setting "Ouvrir la fiche à la
 * sonnerie" is on; its handle folds and unfolds it. */
function TiroirFiche({ a, ficheStandard }: { a: AppelInstantane; ficheStandard: boolean }) {
  const c = useCoquille();
  const [ouvert, setOuvert] = useState(() => ficheAutomatique(c.instantane.reglages));
  const lecture = useFicheAppelant(ficheStandard ? a.id : null, typeof a.organisation === 'string' && a.organisation ? a.organisation : null, c.executerSilencieux);
  const contenu = contenuTiroir(a, lecture.etat === 'ok' ? lecture.f : null);
  const ouvrirFiche = () => c.ouvrir('ficheClient', { numero: a.numero ?? null, clientId: (a.client as { id?: unknown } | null)?.id ?? null, appel: a.id }, { panneau: true });
  // Unfolded, the card is brought whole above the tab bar, its buttons with it.
  const tiroir = useRef<HTMLElement>(null);
  useEffect(() => {
    if (ouvert) tiroir.current?.scrollIntoView({ block: 'nearest' });
  }, [ouvert]);
  return (
    <section ref={tiroir} class={`tiroir-fiche ${ouvert ? 'ouvert' : ''}`} aria-label={contenu.titre}>
      <button class="poignee" aria-expanded={ouvert ? 'true' : 'false'} onClick={() => setOuvert(!ouvert)}>
        <span class="trait-poignee" aria-hidden="true" />
        {ouvert ? 'Replier la fiche' : 'Tirer la fiche vers le haut'}
      </button>
      {ouvert ? (
        <div class="corps-tiroir">
          <h3>{contenu.titre}</h3>
          {contenu.genre === 'client' ? (
            <>
              {contenu.lignes.map((l, i) => (
                <p key={i} class={i === 0 ? 'source-fiche' : 'resume-client'}>
                  {l}
                </p>
              ))}
              <button class="bouton" onClick={ouvrirFiche}>
                Ouvrir
              </button>
            </>
          ) : contenu.genre === 'generiques' ? (
            contenu.fiches.map((f) => (
              <button key={f.logiciel} class="bouton" onClick={() => void c.executerSilencieux('ouvrir_url', { url: f.lien }).catch(() => {})}>
                {`Ouvrir dans ${f.logiciel}`}
              </button>
            ))
          ) : (
            <button class="bouton" onClick={ouvrirFiche}>
              Ouvrir
            </button>
          )}
        </div>
      ) : null}
    </section>
  );
}

export function EcranAppel({ id }: { id: string }) {
  const c = useCoquille();
  const appels = c.instantane.appels ?? [];
  const a = appels.find((x) => x.id === id);
  const vu = useRef(false);
  const present = !!a && a.phase !== 'termine';
  if (present) vu.current = true;
  const duree = useDuree(a ? debutAppel(a) : null);

  // Messages of the call's thread: those present when the screen opened count as seen; a new one shows a
  // preview for 4 s and counts as unread until the thread is opened.
  const cle = a ? cleFilAppel(a) : null;
  const vus = useRef<Set<string> | null>(null);
  if (vus.current === null && c.messagesPoste !== null) vus.current = new Set(c.messagesPoste.map((m) => m.id));
  const nonLus = vus.current ? nouveauxMessages(c.messagesPoste ?? [], cle, vus.current) : [];
  const dernier = nonLus[nonLus.length - 1];
  const [apercu, setApercu] = useState<string | null>(null);
  useEffect(() => {
    if (!dernier) return;
    setApercu(dernier.texte);
    const m = setTimeout(() => setApercu(null), 4000);
    return () => clearTimeout(m);
  }, [dernier?.id]);
  const [, rafraichir] = useState(0);
  const filExiste = !!cle && (c.messagesPoste ?? []).some((m) => m.fil === cle);
  const ouvrirDiscussion = () => {
    if (!cle) return;
    for (const m of nonLus) vus.current?.add(m.id);
    setApercu(null);
    rafraichir((n) => n + 1);
    const ecran = { cle: `discussion-appel:${id}`, rendu: () => <DiscussionAppel id={id} cle={cle} /> };
    if (c.bureau) c.panneau(ecran);
    else c.feuille(ecran);
  };

  // On the desktop the client card opens by itself beside the call, once per call: when the caller is a
  // known client, or for every call when the setting "Ouvrir la fiche à la sonnerie" is on.
  const ficheOuverte = useRef(false);
  const ficheAuto = ficheAutomatique(c.instantane.reglages);
  const clientConnu = !!(a?.client as { id?: unknown } | null | undefined)?.id;
  const offre = a ? offreAppel(c.instantane, a) : null;
  useEffect(() => {
    if (!c.bureau || !a || !offre?.fiche || ficheOuverte.current || c.nav.panneau || !(clientConnu || (ficheAuto && a.numero))) return;
    ficheOuverte.current = true;
    c.ouvrir('ficheClient', { numero: a.numero ?? null, clientId: (a.client as { id?: unknown } | null)?.id ?? null, appel: id }, { panneau: true });
  }, [c.bureau, clientConnu, ficheAuto, !!a]);

  // A call that ends or vanishes after it was shown takes its screen away when on top.
  useEffect(() => {
    if (present || !vu.current) return;
    const pile = c.nav.piles[c.nav.onglet];
    if (pile[pile.length - 1]?.cle === `appel:${id}`) c.retour();
  }, [present]);

  if (!a || a.phase === 'termine') return null;
  const annuaire = c.instantane.annuaire;
  const nom = nomAffiche(a, annuaire);
  const lie = typeof a.lieA === 'string' ? appels.find((x) => x.id === a.lieA && x.phase !== 'termine') : undefined;
  const presentation = !!lie && !a.conference && (a.phase === 'transfert' || a.phase === 'en_cours');
  const cible = presentation && lie ? (a.sens === 'sortant' ? nom : nomAffiche(lie, annuaire)) : '';
  const hautParleur = () => {
    const b = basculeSortie(c.instantane);
    if (!b) c.message(texteSortieImpossible(c.instantane));
    else geste(c.message, 'modifier_reglages', b);
  };
  const { hp, autre } = sorties(c.instantane);
  const attente = a.phase === 'attente';
  const enVol = useBasculeEnVol(a);
  // The calls on hold, each taken back from here: this call itself first when it waits on hold alone (the
  // screen that comes up once the call above it ended), then the others (a call taken while this one rang,
  // say), and a held conference as one entry whose "Reprendre" brings its members back together; the calls
  // of this call's transfer or conference have their own controls.
  const seuls = appels.filter((x) => (x.id === id ? !lie : x.lieA !== id && x.id !== a.lieA) && x.phase === 'attente' && !x.conference);
  seuls.sort((x, y) => Number(y.id === id) - Number(x.id === id));
  const conference = a.conference ? [] : appels.filter((x) => x.id !== id && x.phase === 'attente' && x.conference);
  // A call live elsewhere keeps the keyboard (this call was just put on hold for it: a swap).
  const enCours = appels.some((x) => x.phase === 'en_cours');
  // Each entry's "Reprendre" names whom it brings back, for a reader that reaches the button alone; this
  // call's own is where the keyboard lands when the screen comes up with no call live.
  const membres = conference.map((t) => nomAffiche(t, annuaire)).join(' et ');
  const tenus = [
    ...seuls.map((t) => ({ id: t.id, texte: `${nomAffiche(t, annuaire)} · en attente`, reprendre: `Reprendre l'appel avec ${nomAffiche(t, annuaire)}`, entree: t.id === id && !enCours })),
    ...(conference.length ? [{ id: conference[0].id, texte: `Conférence avec ${membres} · en attente`, reprendre: `Reprendre la conférence avec ${membres}`, entree: false }] : []),
  ];
  // The screen of the call taken back comes up once the snapshot shows it live (the shell brings up the live
  // call's screen over a held one's): opened here at once, the snapshots still on their way, where the call
  // above is live, would bring that call's screen back on top in between.
  const reprendre = (autre: string) => void basculer(c, autre, false);
  const qor = qorJoignable(c);
  const raisons = [...(offre?.raisons ?? []), ...(qor ? [] : [texteQorInjoignable])];

  const boutons = (
    <>
      <button class="bouton" aria-pressed={a.muet ? 'true' : 'false'} aria-keyshortcuts="m" onClick={() => geste(c.message, 'muet', { id, actif: !a.muet })}>
        <Icone nom={a.muet ? 'microCoupe' : 'micro'} />
        Muet
      </button>
      <button class="bouton" onClick={() => c.feuille({ cle: `dtmf:${id}`, rendu: () => <ClavierDtmf id={id} />, etroite: true })}>
        <Icone nom="clavier" />
        Clavier
      </button>
      {!c.bureau ? (
        <button class={`bouton ${hp && autre ? '' : 'terne'}`} aria-pressed={surHautParleur(c.instantane) ? 'true' : 'false'} onClick={hautParleur}>
          <Icone nom="hautParleur" />
          Haut-parleur
        </button>
      ) : null}
      {/* One hold or resume at a time: while one is on its way the button says so and takes no press. Pressed
          as the wire has it: once the engine confirmed the hold, never for a hold it refused. */}
      <button
        class="bouton"
        aria-pressed={enAttenteSurLeFil(a) ? 'true' : 'false'}
        aria-keyshortcuts="h"
        aria-disabled={enVol ? 'true' : undefined}
        aria-busy={enVol ? 'true' : undefined}
        onClick={() => !enVol && basculer(c, id, !attente)}
      >
        <Icone nom="pause" />
        Attente
      </button>
    </>
  );
  const discussion = (
    <button class="bouton" aria-label={nomBoutonDiscussion(nonLus.length)} onClick={ouvrirDiscussion}>
      <Icone nom="message" />
      Discussion
      {nonLus.length ? <span class="badge">{nonLus.length}</span> : null}
    </button>
  );
  const autres = (
    <>
      {offre?.video ? (
        <button class="bouton" disabled={!a.numero} onClick={() => demanderVisio({ numero: String(a.numero ?? ''), nom, organisation: typeof a.organisation === 'string' ? a.organisation : null })}>
          <Icone nom="video" />
          Vidéo
        </button>
      ) : null}
      {/* On the narrow layout the card is the pull-up sheet below. */}
      {c.bureau && offre?.fiche ? (
        <button
          class="bouton"
          onClick={() =>
            c.ouvrir('ficheClient', { numero: a.numero ?? null, clientId: (a.client as { id?: unknown } | null)?.id ?? null, appel: id }, { panneau: true })
          }
        >
          <Icone nom="fiche" />
          Fiche
        </button>
      ) : null}
      {!c.bureau && filExiste ? discussion : null}
      {/* Unreachable, it is disabled and its reason listed with the others under the buttons. */}
      <button class="bouton" disabled={!qor} aria-keyshortcuts="l" onClick={() => versQor(c, id)}>
        <Icone nom="qor" />
        À Qor
      </button>
      <button class="bouton" onClick={() => c.ouvrir('transferer', { id })}>
        <Icone nom="transferer" />
        Transférer
      </button>
      {c.bureau ? (
        <button class="bouton" onClick={() => c.ouvrir('transferer', { id, mode: 'inviter' })}>
          <Icone nom="inviter" />
          Conférence
        </button>
      ) : null}
      {c.bureau && filExiste ? discussion : null}
      <BoutonsOutils id={id} />
      {a.enregistrementProposable ? (
        <button class="bouton" aria-keyshortcuts="r" onClick={() => geste(c.message, 'conserver_enregistrement', { id })}>
          Conserver l’enregistrement
        </button>
      ) : null}
      <button class="bouton rouge" aria-keyshortcuts="Control+Enter" onClick={() => geste(c.message, 'raccrocher', { id })}>
        <Icone nom="raccrocher" />
        Raccrocher
      </button>
    </>
  );

  return (
    <div class={`ecran-appel ${c.bureau ? 'bureau' : 'mobile'}`} data-appel={id}>
      <BandeauDoubleAppel />
      {tenus.map((t) => (
        <div key={t.id} class="appel-tenu" role="group" aria-label="Appel en attente">
          <p>{t.texte}</p>
          <button class="bouton" aria-label={t.reprendre} autoFocus={t.entree} onClick={() => reprendre(t.id)}>
            <Icone nom="pause" />
            Reprendre
          </button>
        </div>
      ))}
      <p class="etat-appel">{ligneEtat(a, c.bureau)}</p>
      <Initiales nom={nom} />
      <Titre classe="appelant">
        <span class="lecteur-ecran">{a.sens === 'sortant' ? 'Appel vers ' : 'Appel de '}</span>
        {nom}
      </Titre>
      <p class="sous-ligne">{sousLigne(a, annuaire)}</p>
      <p class="duree" aria-label="Durée">
        {duree}
      </p>
      {presentation ? (
        <div class="carte-presentation" role="group" aria-label="Transfert">
          <p>{`Vous présentez l'appel à ${cible}`}</p>
          <div class="rangee">
            <button class="bouton" onClick={() => geste(c.message, 'transfert_assiste_annuler', { id })}>
              Reprendre
            </button>
            <button class="bouton" aria-keyshortcuts="c" onClick={() => geste(c.message, 'conference', { id })}>
              Conférence à trois
            </button>
            <button class="bouton vert" onClick={() => geste(c.message, 'transfert_assiste_finir', { id })}>
              <Icone nom="transferer" />
              Transférer
            </button>
          </div>
        </div>
      ) : null}
      {apercu ? (
        <Avis texte={apercu} role="status" balise="div" classe="apercu-message">
          <button class="lien" onClick={ouvrirDiscussion}>
            {apercu}
          </button>
        </Avis>
      ) : null}
      <div class="rangee commandes-appel">{boutons}</div>
      <div class="rangee commandes-appel">{autres}</div>
      {raisons.length ? (
        <ul class="raisons-appel" aria-label="Indisponible pour cet appel">
          {raisons.map((r) => (
            <li key={r}>{r}</li>
          ))}
        </ul>
      ) : null}
      {!c.bureau && offre?.fiche && !estCollegue(a, annuaire) ? <TiroirFiche a={a} ficheStandard={offre.ficheStandard} /> : null}
      {a.phase === 'en_cours' && offre?.transcription ? <Transcription nomAppelant={nom} /> : null}
    </div>
  );
}

export type { AppelInstantane };
