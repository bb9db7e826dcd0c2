// The caller's card from the switch on the desktop incoming-call card: upcoming appointments, items to
// handle and last calls, with links to the console or to each software's card. The switch has 2 s to
// answer; after that, or on a failed reply, the card says it is unavailable.
import { useEffect, useState } from 'preact/hooks';
import { dateCourte } from '../commun/format';
import { estSucces, type ReponseStandard } from '../pont/lectures';
import type { Invoquer } from '../pont/types';

export const delaiFicheAppelant = 2000;

interface Element {
  libelle: string;
  quand: string | null;
}

export interface FicheStandard {
  fiches: { logiciel: string; lien: string }[];
  console: string | null;
  rendezVous: Element[];
  aTraiter: Element[];
  derniersAppels: Element[];
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

function elements(v: unknown): Element[] {
  if (!Array.isArray(v)) return [];
  return (v as Record<string, unknown>[])
    .filter((x) => x && texte(x.libelle))
    .map((x) => ({ libelle: texte(x.libelle), quand: texte(x.quand) || null }));
}

/** The card of a switch reply's body; a body that is not an object reads as an empty card. */
export function lireFicheStandard(corps: unknown): FicheStandard {
  const c = corps && typeof corps === 'object' && !Array.isArray(corps) ? (corps as Record<string, unknown>) : {};
  const fiches = Array.isArray(c.fiches) ? (c.fiches as Record<string, unknown>[]) : [];
  return {
    fiches: fiches.filter((f) => f && texte(f.logiciel) && texte(f.lien)).map((f) => ({ logiciel: texte(f.logiciel), lien: texte(f.lien) })),
    console: texte(c.console) || null,
    rendezVous: elements(c.rendezVous),
    aTraiter: elements(c.aTraiter),
    derniersAppels: elements(c.derniersAppels),
  };
}

export type LectureFiche = { etat: 'attente' } | { etat: 'ok'; f: FicheStandard } | { etat: 'indisponible' };

/** True when the switch's card names something about the caller: a card in a software, an appointment, an
 * item to handle or a past call. */
export function ficheRenseignee(f: FicheStandard): boolean {
  return f.fiches.length > 0 || f.rendezVous.length > 0 || f.aTraiter.length > 0 || f.derniersAppels.length > 0;
}

function Section({ titre, liste }: { titre: string; liste: Element[] }) {
  if (!liste.length) return null;
  return (
    <section aria-label={titre}>
      <h4>{titre}</h4>
      <ul>
        {liste.map((e, i) => (
          <li key={i}>{e.quand ? `${dateCourte(e.quand)} · ${e.libelle}` : e.libelle}</li>
        ))}
      </ul>
    </section>
  );
}

type Executer = Invoquer;

/** Reads the switch's card of the call `id` (none: nothing is read); unavailable after 2 s without answer. */
export function useFicheAppelant(id: string | null, organisation: string | null, lire: Executer): LectureFiche {
  const [lecture, setLecture] = useState<LectureFiche>({ etat: 'attente' });
  useEffect(() => {
    setLecture({ etat: 'attente' });
    if (!id) return;
    let actif = true;
    const minuteur = setTimeout(() => actif && setLecture((l) => (l.etat === 'attente' ? { etat: 'indisponible' } : l)), delaiFicheAppelant);
    lire('fiche_appelant', { id, organisation }).then(
      (r) => {
        if (!actif) return;
        clearTimeout(minuteur);
        // No card for this caller is an empty card, not a silent switch.
        if (r && (estSucces(r) || r.statut === 404)) setLecture({ etat: 'ok', f: lireFicheStandard(estSucces(r) ? r.corps : null) });
        else setLecture({ etat: 'indisponible' });
      },
      () => {
        if (!actif) return;
        clearTimeout(minuteur);
        setLecture({ etat: 'indisponible' });
      },
    );
    return () => {
      actif = false;
      clearTimeout(minuteur);
    };
  }, [id]);
  return lecture;
}

export function FicheAppelant({ lecture, executer }: { lecture: LectureFiche; executer: Executer }) {
  if (lecture.etat === 'attente') return null;
  if (lecture.etat === 'indisponible') return <p class="fiche-appelant detail-ligne">Fiche indisponible : le standard ne répond pas.</p>;
  const f = lecture.f;
  const vide = !f.rendezVous.length && !f.aTraiter.length && !f.derniersAppels.length;
  const ouvrir = (url: string) => void executer('ouvrir_url', { url }).catch(() => {});
  return (
    <section class="fiche-appelant" aria-label="Fiche de l’appelant">
      <h3>Fiche de l’appelant</h3>
      {vide ? <p class="detail-ligne">Aucun rendez-vous, appel ou élément à traiter connu pour cet appelant.</p> : null}
      <Section titre="Rendez-vous à venir" liste={f.rendezVous} />
      <Section titre="À traiter" liste={f.aTraiter} />
      <Section titre="Derniers appels" liste={f.derniersAppels} />
      {f.console ? (
        <button class="lien" onClick={() => ouvrir(f.console!)}>
          Ouvrir dans la console
        </button>
      ) : (
        f.fiches.map((x) => (
          <button key={x.logiciel} class="lien" onClick={() => ouvrir(x.lien)}>
            {`Ouvrir dans ${x.logiciel}`}
          </button>
        ))
      )}
    </section>
  );
}
