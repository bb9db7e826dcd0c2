// The live transcription of a call: a loop over the switch's transcription, segments merged by number.
import { corpsLu, estSucces } from '../pont/lectures';
import type { Invoquer } from '../pont/types';

export interface Segment {
  seq: number;
  qui: string;
  texte: string;
}

/** The words being spoken, with their speaker when the service names one. */
export interface EnCours {
  qui: string | null;
  texte: string;
}

export interface EtatTranscription {
  segments: Segment[];
  enCours: EnCours | null;
  indisponible: boolean;
}

export const transcriptionVide: EtatTranscription = { segments: [], enCours: null, indisponible: false };

/**
 * The words being spoken as the answer gives them: a plain text (no speaker), or {qui, texte}. The speaker
 * is never guessed from the latest segment: the turn may have passed to the other side since.
 */
export function lireEnCours(v: unknown): EnCours | null {
  if (typeof v === 'string') return v ? { qui: null, texte: v } : null;
  const o = v && typeof v === 'object' ? (v as { qui?: unknown; texte?: unknown }) : null;
  if (!o || typeof o.texte !== 'string' || !o.texte) return null;
  return { qui: typeof o.qui === 'string' && o.qui ? o.qui : null, texte: o.texte };
}

/** Merges new segments by `seq`, sorted, the last 200 kept. */
export function fusionnerSegments(avant: Segment[], nouveaux: Segment[]): Segment[] {
  const parSeq = new Map<number, Segment>();
  for (const s of [...avant, ...nouveaux]) parSeq.set(s.seq, s);
  return [...parSeq.values()].sort((a, b) => a.seq - b.seq).slice(-200);
}

/** The wait after the n-th failure in a row: min(15 s, 1 s × 2^n). */
export function attenteEchec(n: number): number {
  return Math.min(15_000, 1000 * 2 ** n);
}

export function bouclerTranscription(invoquer: Invoquer, rappel: (e: EtatTranscription) => void, attendre = (ms: number) => new Promise((r) => setTimeout(r, ms))): () => void {
  let actif = true;
  let curseur = 0;
  let echecs = 0;
  let appel: string | null = null;
  let etat: EtatTranscription = transcriptionVide;
  const publier = (e: EtatTranscription) => {
    etat = e;
    if (actif) rappel(e);
  };
  (async () => {
    while (actif) {
      try {
        const r = await invoquer('api_poste', {
          methode: 'GET',
          chemin: '/postes/transcription',
          requete: [
            ['apres', String(curseur)],
            ['attendre', '25'],
          ],
        });
        if (!actif) return;
        if (r?.statut === 404) {
          curseur = 0;
          echecs = 0;
          publier(transcriptionVide);
          await attendre(4000);
          continue;
        }
        if (!r || !estSucces(r)) throw new Error('transcription');
        echecs = 0;
        const corps = corpsLu<{ appel: string; segments: Segment[]; curseur: number; enCours: unknown; indisponible: boolean }>(r) ?? {};
        const nouvelAppel = corps.appel ?? null;
        const base = nouvelAppel !== appel ? [] : etat.segments;
        appel = nouvelAppel;
        curseur = typeof corps.curseur === 'number' ? corps.curseur : curseur;
        publier({ segments: fusionnerSegments(base, Array.isArray(corps.segments) ? corps.segments : []), enCours: lireEnCours(corps.enCours), indisponible: corps.indisponible === true });
      } catch {
        if (!actif) return;
        echecs += 1;
        await attendre(attenteEchec(echecs));
      }
    }
  })();
  return () => {
    actif = false;
  };
}
