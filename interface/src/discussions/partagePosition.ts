// The live position sharing of the page: one at a time, started from a service thread for 15 min, 1 h or
// 8 h and running for that time whatever screen shows meanwhile, until "Arrêter", the device's end, or a
// sharing started elsewhere. Each fix of the device's `position_v2` events makes the message (first fix)
// or moves it; a thread that shows the conversation hears of each change to read it again.
import { identifiantSur } from '../services/requetes';
import { surEvenementPage } from '../pont/evenements';
import type { Invoquer } from '../pont/types';
import type { ReponseV2 } from '../services/requetes';
import * as P from './position';

/** What the sharing needs of the thread that started it, kept after that thread is left. */
export interface OutilsPartage {
  /** A service request of the conversation's space, on its base path. */
  requete: <T = unknown>(methode: string, chemin: string, corps: Record<string, unknown>) => Promise<ReponseV2<T>>;
  executer: Invoquer;
  /** A refusal in words, shown as the passing message. */
  refus: (r: ReponseV2<unknown> | string) => void;
}

interface Partage {
  conversation: string;
  espace: string;
  outils: OutilsPartage;
  jusqua: string | null;
  message: string | null;
  enCours: boolean;
  attente: P.Fixe | null;
}

type Ecouteur = (conversation: string) => void;

class PartagePosition {
  private p: Partage | null = null;
  private ecouteurs = new Set<Ecouteur>();
  private desabonner: (() => void) | null = null;

  /** The message of the sharing under way, once made. */
  get message(): string | null {
    return this.p?.message ?? null;
  }

  /** Calls `f` with the conversation whose position message changed; returns the function that stops. */
  ecouter(f: Ecouteur): () => void {
    this.ecouteurs.add(f);
    return () => void this.ecouteurs.delete(f);
  }

  private signaler(conversation: string): void {
    for (const f of [...this.ecouteurs]) f(conversation);
  }

  private suivreEvenements(): void {
    if (this.desabonner) return;
    this.desabonner = surEvenementPage('position_v2', (d) => {
      const e = P.lireEvenementPosition(d);
      const p = this.p;
      if (!e || !p) return;
      if (e.etat === 'position') void this.publier(e.fixe);
      else if (e.etat === 'erreur') p.outils.refus(e.texte);
      else void this.arreter();
    });
  }

  /** Starts a sharing of `duree` in `conversation`, ending the one under way first. */
  async suivre(outils: OutilsPartage, conversation: string, espace: string, duree: string): Promise<void> {
    if (this.p) await this.arreter();
    const p: Partage = { conversation, espace, outils, jusqua: null, message: null, enCours: false, attente: null };
    this.p = p;
    this.suivreEvenements();
    let jusqua: unknown;
    try {
      jusqua = (await outils.executer('position_suivre', { duree }))?.jusqua;
    } catch (e) {
      if (this.p === p) this.p = null;
      return outils.refus(P.textePositionRefusee(e));
    }
    if (this.p !== p) return;
    if (typeof jusqua !== 'string') return void this.arreter();
    p.jusqua = jusqua;
    const premiere = p.attente;
    p.attente = null;
    if (premiere) await this.publier(premiere);
  }

  /** Ends the sharing on the device and, when its message exists, on the service. */
  async arreter(): Promise<void> {
    const p = this.p;
    this.p = null;
    if (!p) return;
    this.signaler(p.conversation);
    await p.outils.executer('position_arreter', {}).catch(() => {});
    if (!p.message) return;
    const r = await p.outils.requete('POST', '/position/arreter', { message: p.message, espace: p.espace });
    if (r.etat !== 'ok') p.outils.refus(r);
    this.signaler(p.conversation);
  }

  /** A fix of the sharing: the first makes the message, the next ones move it. */
  private async publier(fixe: P.Fixe): Promise<void> {
    const p = this.p;
    if (!p) return;
    if (p.jusqua === null || p.enCours) {
      p.attente = fixe;
      return;
    }
    p.enCours = true;
    const r = p.message
      ? await p.outils.requete('POST', '/position/maj', { message: p.message, espace: p.espace, ...fixe })
      : await p.outils.requete<{ id?: unknown }>('POST', '/conversation/position', { id: p.conversation, espace: p.espace, ...fixe, jusqua: p.jusqua });
    p.enCours = false;
    if (this.p !== p) return;
    if (r.etat !== 'ok') {
      p.outils.refus(r);
      if (!p.message) await this.arreter();
      return;
    }
    if (!p.message) {
      const v = r.v as { id?: unknown } | null;
      if (!identifiantSur(v?.id)) return void this.arreter();
      p.message = v.id;
    }
    this.signaler(p.conversation);
    const suivante = p.attente;
    p.attente = null;
    if (suivante) await this.publier(suivante);
  }
}

export const partagePosition = new PartagePosition();
