// What helps the composer's text: the menu that opens on "@" (the members to mention) or "/" (the quick
// replies of the preferences), reached from the text field as a combobox (arrows, Enter, Escape); the
// formatting bar; the silent send switch; and the mentions the text carries when it goes.
import type { JSX, TargetedKeyboardEvent, TargetedMouseEvent } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { lirePreferences } from '../commun/preferences';
import { requeteV2 } from '../services/requetes';
import type { OutilsComposeur } from './capacitesFil';
import * as M from './miseEnForme';
import * as S from './suggestions';
import './composeur-riche.css';
import { Avis } from '../commun/annonces';

export const texteSansReponses = 'Les réponses rapides ne sont pas encore disponibles sur votre service.';
export const texteSansMentionTous = "La mention @tous n'est pas encore disponible sur votre service.";
const texteAucuneReponse = "Aucune réponse rapide pour l'instant.";

const boutons: { style: M.Style; libelle: string }[] = [
  { style: 'gras', libelle: 'Gras' },
  { style: 'italique', libelle: 'Italique' },
  { style: 'barre', libelle: 'Barré' },
  { style: 'code', libelle: 'Code' },
  { style: 'citation', libelle: 'Citation' },
  { style: 'liste', libelle: 'Liste' },
];

type Reponses = { etat: 'attente' } | { etat: 'ok'; liste: S.ReponseRapide[] } | { etat: 'absent' } | { etat: 'erreur'; message: string };

type Option = { id: string; libelle: string; detail: string | null; prendre: () => string; membre: S.Membre | null };

let compteur = 0;

/** The thread's side of the assistant: what a message takes when it goes (mentions, the silent switch).
 * It does not follow the text, so typing never draws the thread again. */
export interface Assistant {
  outils: OutilsComposeur;
  membres: S.Membre[];
  /** The members chosen in the menu since the last message, latest first. */
  choisis: { current: S.Membre[] };
  /** The silent send switch, when the thread allows it. */
  options: JSX.Element | null;
  silencieux: boolean;
  /** The ids the text mentions. */
  mentions: () => string[];
  /** After a message went: the silent switch back off, the chosen members forgotten. */
  envoye: () => void;
}

/** The composer's side of the assistant, drawn again with the text. */
export interface ChampAssistant {
  /** Attributes of the text field. */
  champ: Record<string, unknown>;
  /** The field's key handling; true when the key was the menu's or the bar's. */
  clavier: (e: TargetedKeyboardEvent<HTMLTextAreaElement>) => boolean;
  /** The caret moved or the text changed. */
  suivre: (el: HTMLTextAreaElement) => void;
  menu: JSX.Element | null;
  barre: JSX.Element | null;
}

export function useAssistant({ lire, outils, membres }: { lire: () => string; outils: OutilsComposeur; membres: S.Membre[] }): Assistant {
  const [silencieux, setSilencieux] = useState(false);
  const choisis = useRef<S.Membre[]>([]);
  const optionsEnvoi = outils.silencieux ? (
    <button type="button" class={`bouton ${silencieux ? 'actif' : ''}`} aria-pressed={silencieux} onClick={() => setSilencieux((s) => !s)}>
      Envoi silencieux
    </button>
  ) : null;
  return {
    outils,
    membres,
    choisis,
    options: optionsEnvoi,
    silencieux: outils.silencieux && silencieux,
    mentions: () => (outils.mentions ? S.mentionsDuTexte(lire(), [...choisis.current, ...membres], outils.mentionTous) : []),
    envoye: () => {
      setSilencieux(false);
      choisis.current = [];
    },
  };
}

const sansOutils: OutilsComposeur = { miseEnForme: false, mentions: false, mentionTous: false, reponsesRapides: false, silencieux: false, brouillonsService: false, apercuLiens: false };

export function useChampAssistant(assistant: Assistant | undefined, texte: string, setTexte: (t: string) => void): ChampAssistant {
  const outils = assistant?.outils ?? sansOutils;
  const membres = assistant?.membres ?? [];
  const c = useCoquille();
  const ref = useRef<HTMLTextAreaElement | null>(null);
  const idListe = useMemo(() => `suggestions-${++compteur}`, []);
  const [curseur, setCurseur] = useState<number | null>(null);
  const [rang, setRang] = useState(0);
  const [ferme, setFerme] = useState<number | null>(null);
  const [reponses, setReponses] = useState<Reponses | null>(null);

  /** A new text with its selection, put in the field at once: keys typed before the page draws again land
   * after the change, not in the text it replaced. */
  const poser = (t: string, debut: number, fin: number) => {
    const el = ref.current;
    if (el) {
      el.value = t;
      el.focus();
      el.setSelectionRange(debut, fin);
    }
    setTexte(t);
    setCurseur(debut === fin ? fin : null);
  };

  const jeton = curseur === null ? null : S.jetonEnCours(texte, Math.min(curseur, texte.length));
  const actif = jeton && jeton.debut !== ferme ? jeton : null;

  // The quick replies are read once, the first time "/" opens the menu.
  useEffect(() => {
    if (actif?.declencheur !== '/' || !outils.reponsesRapides || reponses) return;
    setReponses({ etat: 'attente' });
    const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
    void requeteV2(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/preferences`, { fonction: 'reponsesRapides' }).then((r) =>
      setReponses(r.etat === 'ok' ? { etat: 'ok', liste: lirePreferences(r.v).reponsesRapides } : r.etat === 'indisponible' ? { etat: 'absent' } : { etat: 'erreur', message: r.message }),
    );
  }, [actif?.declencheur, outils.reponsesRapides]);

  // The field itself is read rather than the last text drawn: keys may have landed since.
  const remplacer = (par: string) => {
    const t = ref.current?.value ?? texte;
    const pos = ref.current?.selectionStart ?? curseur;
    const j = pos === null ? null : S.jetonEnCours(t, pos);
    if (!j || pos === null) return;
    const r = S.remplacer(t, j.debut, pos, par);
    poser(r.texte, r.curseur, r.curseur);
  };

  let options: Option[] = [];
  let avis: string | null = null;
  if (actif?.declencheur === '@' && outils.mentions) {
    options = S.membresProposes(membres, actif.requete, outils.mentionTous).map((m, i) => ({
      id: `${idListe}-${i}`,
      libelle: `@${m.nom}`,
      detail: m.id === S.tous.id ? 'Tout le monde ici' : null,
      prendre: () => `@${m.nom} `,
      membre: m,
    }));
    if (!outils.mentionTous && actif.requete && S.tous.nom.startsWith(actif.requete.toLowerCase())) avis = texteSansMentionTous;
  } else if (actif?.declencheur === '/' && outils.reponsesRapides && reponses) {
    if (reponses.etat === 'absent') avis = texteSansReponses;
    else if (reponses.etat === 'erreur') avis = reponses.message;
    else if (reponses.etat === 'ok' && !reponses.liste.length) avis = texteAucuneReponse;
    else if (reponses.etat === 'ok')
      options = S.reponsesProposees(reponses.liste, actif.requete).map((r, i) => ({
        id: `${idListe}-${i}`,
        libelle: `/${r.raccourci}`,
        detail: r.texte,
        prendre: () => r.texte,
        membre: null,
      }));
  }
  const ouvert = options.length > 0;
  const choisi = Math.min(rang, Math.max(0, options.length - 1));

  const prendre = (o: Option) => {
    if (o.membre && assistant) assistant.choisis.current = [o.membre, ...assistant.choisis.current.filter((x) => x.id !== o.membre!.id)];
    setRang(0);
    remplacer(o.prendre());
  };

  const mettreEnForme = (style: M.Style) => {
    const el = ref.current;
    const t = el?.value ?? texte;
    const e = M.appliquer({ texte: t, debut: el?.selectionStart ?? t.length, fin: el?.selectionEnd ?? t.length }, style);
    poser(e.texte, e.debut, e.fin);
  };

  const clavier = (e: TargetedKeyboardEvent<HTMLTextAreaElement>): boolean => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && outils.miseEnForme && (e.key === 'b' || e.key === 'i')) {
      e.preventDefault();
      mettreEnForme(e.key === 'b' ? 'gras' : 'italique');
      return true;
    }
    if (!ouvert && !(avis && e.key === 'Escape')) return false;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setRang(e.key === 'ArrowDown' ? (choisi + 1) % options.length : (choisi - 1 + options.length) % options.length);
      return true;
    }
    if ((e.key === 'Enter' && !e.shiftKey) || e.key === 'Tab') {
      if (e.key === 'Tab' && e.shiftKey) return false;
      e.preventDefault();
      prendre(options[choisi]);
      return true;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setFerme(actif!.debut);
      return true;
    }
    return false;
  };

  const suivre = (el: HTMLTextAreaElement) => {
    ref.current = el;
    if (el.selectionStart !== curseur) setRang(0);
    setCurseur(el.selectionStart === el.selectionEnd ? el.selectionStart : null);
    if (ferme !== null && S.jetonEnCours(el.value, el.selectionStart)?.debut !== ferme) setFerme(null);
  };

  const champ: Record<string, unknown> = {
    ref,
    role: 'combobox',
    'aria-autocomplete': 'list',
    'aria-expanded': ouvert,
    onKeyUp: (e: TargetedKeyboardEvent<HTMLTextAreaElement>) => {
      if (!['ArrowDown', 'ArrowUp', 'Enter', 'Escape', 'Tab'].includes(e.key)) suivre(e.currentTarget);
    },
    onClick: (e: TargetedMouseEvent<HTMLTextAreaElement>) => suivre(e.currentTarget),
  };
  if (ouvert) {
    champ['aria-controls'] = idListe;
    champ['aria-activedescendant'] = options[choisi].id;
  }

  const menu =
    ouvert || avis ? (
      <div class="suggestions-composeur">
        {ouvert ? (
          <ul role="listbox" id={idListe} aria-label={actif?.declencheur === '@' ? 'Membres à mentionner' : 'Réponses rapides'}>
            {options.map((o, i) => (
              <li
                key={o.id}
                id={o.id}
                role="option"
                aria-selected={i === choisi}
                class={i === choisi ? 'choisie' : ''}
                onMouseDown={(e) => (e.preventDefault(), prendre(o))}
              >
                <span class="titre-ligne">{o.libelle}</span>
                {o.detail ? <span class="detail-ligne">{o.detail}</span> : null}
              </li>
            ))}
          </ul>
        ) : null}
        {avis ? (
          <Avis texte={avis} role="status" classe="detail-ligne" />
        ) : null}
      </div>
    ) : null;

  const barre = outils.miseEnForme ? (
    <div class="barre-mise-en-forme" role="group" aria-label="Mise en forme">
      {boutons.map((b) => (
        <button key={b.style} type="button" class={`lien forme-${b.style}`} onMouseDown={(e) => e.preventDefault()} onClick={() => mettreEnForme(b.style)}>
          {b.libelle}
        </button>
      ))}
    </div>
  ) : null;

  return { champ, clavier, suivre, menu, barre };
}
