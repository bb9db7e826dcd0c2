// The page's one synchronisation loop of the personal space. It runs while at least one screen listens:
// a long poll when the service offers it (a replaced device stops it for 30 s, a limited one waits what the
// service asks), else short passes spaced 1.5 s from start to start and 300 ms from end to start. At most
// 50 starts in any 60 s; failures back off 1, 2, 4, 8, 16, then 30 s; a hidden page waits 60 s between
// tries, and becoming visible starts the loop or cuts a wait that only paces it.
import type { Invoquer } from '../pont/types';

export interface DependancesSynchro {
  executer: Invoquer;
  /** Whether the service offers the long poll (feature `e2eSyncLongue`). */
  longue: () => boolean;
  visible: () => boolean;
  /** Every batch of events, before the listening screens get it (the key alerts). */
  surLot?: (evenements: unknown[]) => void;
}

export const fenetreMs = 60_000;
export const maxParFenetre = 50;
export const attenteCacheeMs = 60_000;
export const repriseRemplaceeMs = 30_000;

/** The wait after the n-th failure in a row. */
export function delaiEchec(n: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.min(Math.max(n, 1) - 1, 5));
}

/** The wait a `limite` answer asks, in milliseconds. */
export function delaiLimite(reessayerDans: unknown): number {
  const s = typeof reessayerDans === 'number' && Number.isFinite(reessayerDans) ? reessayerDans : 5;
  return Math.max(1, s) * 1000;
}

type Ecouteur = (evenements: unknown[]) => void;

export class BoucleSynchro {
  private ecouteurs = new Set<Ecouteur>();
  private generation = 0;
  private enMarche = false;
  private debuts: number[] = [];
  private echecs = 0;
  /** Ends the current wait early, when that wait may be cut. */
  private couper: (() => void) | null = null;
  private reprise: ReturnType<typeof setTimeout> | null = null;

  constructor(private d: DependancesSynchro) {}

  /** Adds a listening screen; the loop starts with the first one and stops after the last leaves. */
  ecouter(e: Ecouteur): () => void {
    this.ecouteurs.add(e);
    this.demarrer();
    return () => {
      this.ecouteurs.delete(e);
      if (!this.ecouteurs.size) this.arreter();
    };
  }

  /** The page became visible or hidden. */
  visibiliteChangee(): void {
    if (!this.d.visible()) return;
    if (!this.enMarche) this.demarrer();
    else this.couper?.();
  }

  get actif(): boolean {
    return this.enMarche;
  }

  private demarrer(): void {
    if (this.enMarche || !this.ecouteurs.size || this.reprise) return;
    this.enMarche = true;
    const g = ++this.generation;
    void this.boucle(g);
  }

  private arreter(): void {
    this.generation++;
    this.enMarche = false;
    this.couper?.();
    if (this.reprise) clearTimeout(this.reprise);
    this.reprise = null;
  }

  private attendre(ms: number, coupable: boolean): Promise<void> {
    const g = this.generation;
    return new Promise((resoudre) => {
      const fin = () => {
        clearTimeout(m);
        if (this.couper === fin) this.couper = null;
        resoudre();
      };
      const m = setTimeout(fin, Math.max(0, ms));
      // A wait the page may not cut still ends when the loop stops.
      this.couper = coupable ? fin : () => this.generation !== g && fin();
    });
  }

  private distribuer(evenements: unknown): void {
    const liste = Array.isArray(evenements) ? evenements : [];
    this.d.surLot?.(liste);
    for (const e of Array.from(this.ecouteurs)) {
      try {
        e(liste);
      } catch (x) {
        console.error(x);
      }
    }
  }

  private async boucle(g: number): Promise<void> {
    const vivant = () => this.generation === g && this.ecouteurs.size > 0;
    while (vivant()) {
      if (!this.d.visible()) {
        await this.attendre(attenteCacheeMs, true);
        if (!vivant()) break;
      }
      const maintenant = Date.now();
      this.debuts = this.debuts.filter((t) => t > maintenant - fenetreMs);
      if (this.debuts.length >= maxParFenetre) {
        await this.attendre(this.debuts[0] + fenetreMs - maintenant + 50, false);
        continue;
      }
      const debut = Date.now();
      this.debuts.push(debut);
      try {
        if (this.d.longue()) {
          const r = await this.d.executer('e2e_synchroniser_long', { attendre: 25 });
          // The service hands each event out once: a batch that comes back after this loop was stopped (the
          // last screen left as another came) still goes to the screens listening now.
          this.distribuer(r?.nouveaux);
          if (!vivant()) break;
          this.echecs = 0;
          if (r?.etat === 'remplacee') {
            this.enMarche = false;
            this.generation++;
            this.reprise = setTimeout(() => {
              this.reprise = null;
              this.demarrer();
            }, repriseRemplaceeMs);
            return;
          }
          if (r?.etat === 'limite') await this.attendre(delaiLimite(r.reessayerDans), false);
        } else {
          const r = await this.d.executer('e2e_synchroniser', {});
          this.distribuer(r);
          if (!vivant()) break;
          this.echecs = 0;
          const fin = Date.now();
          await this.attendre(Math.max(debut + 1500 - fin, 300), true);
        }
      } catch {
        if (!vivant()) break;
        this.echecs += 1;
        await this.attendre(delaiEchec(this.echecs), true);
      }
    }
    if (this.generation === g) this.enMarche = false;
  }
}
