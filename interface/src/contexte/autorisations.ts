// Permission cards: before the program asks the system for a permission, a card may explain why. The card
// is shown once per device ("autorisation:{genre}" flag of the owner "appareil").
import { drapeauVu, marquerDrapeau, type Stockage } from './drapeaux';

export type GenreAutorisation = 'notifications' | 'micro' | 'camera' | 'contacts';

export const textesCartes: Record<GenreAutorisation, { titre: string; raison: string }> = {
  notifications: { titre: 'Notifications', raison: "Pour savoir qu'on vous appelle ou vous écrit, même l'app fermée." },
  micro: { titre: 'Micro', raison: 'Pour parler pendant les appels.' },
  camera: { titre: 'Caméra', raison: 'Pour la visio et les photos.' },
  contacts: { titre: 'Contacts', raison: "Pour retrouver ceux de vos contacts déjà sur Tarvenn. Rien n'est envoyé sans vous." },
};

export interface Carte {
  genre: GenreAutorisation;
  pendantAppel: boolean;
  autoriser(): void;
  refuser(): void;
}

export class FileAutorisations {
  private cartes: Carte[] = [];
  private abonnes = new Set<(c: Carte | null) => void>();
  verrouille = false;
  appelEnCours = false;

  constructor(
    private stockage: () => Stockage | null,
    private plateforme: string,
  ) {}

  /** Runs `requete` now when already granted or already explained; otherwise after the card's "Autoriser". */
  async demander(genre: GenreAutorisation, dejaAccordee: boolean, requete: () => void): Promise<'fait' | 'refuse'> {
    const s = this.stockage();
    if (dejaAccordee || (s && (await drapeauVu(s, 'appareil', this.plateforme, `autorisation:${genre}`)))) {
      requete();
      return 'fait';
    }
    if (this.verrouille) return 'refuse';
    return new Promise((resoudre) => {
      const carte: Carte = {
        genre,
        pendantAppel: this.appelEnCours,
        autoriser: () => {
          this.retirer(carte);
          const st = this.stockage();
          if (st) marquerDrapeau(st, 'appareil', this.plateforme, `autorisation:${genre}`);
          requete();
          resoudre('fait');
        },
        refuser: () => {
          this.retirer(carte);
          resoudre('refuse');
        },
      };
      this.cartes.push(carte);
      this.publier();
    });
  }

  /** The card to show now: during a call, only those asked during a call. */
  visible(): Carte | null {
    return this.cartes.find((c) => !this.appelEnCours || c.pendantAppel) ?? null;
  }

  abonner(f: (c: Carte | null) => void): () => void {
    this.abonnes.add(f);
    f(this.visible());
    return () => this.abonnes.delete(f);
  }

  /** The lock answers "Pas maintenant" to every waiting card. */
  verrouiller(): void {
    this.verrouille = true;
    for (const c of [...this.cartes]) c.refuser();
  }

  definirAppel(enCours: boolean): void {
    this.appelEnCours = enCours;
    this.publier();
  }

  private retirer(c: Carte): void {
    this.cartes = this.cartes.filter((x) => x !== c);
    this.publier();
  }

  private publier(): void {
    const v = this.visible();
    for (const f of this.abonnes) f(v);
  }
}

let unique: FileAutorisations | null = null;

/** The page's queue of permission cards. */
export function fileAutorisations(plateforme = 'linux'): FileAutorisations {
  unique ??= new FileAutorisations(() => {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  }, plateforme);
  return unique;
}
