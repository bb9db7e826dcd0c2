// The snapshot the program pushes on every change, as the page reads it. Its shape is written once, as
// a value: the TypeScript types below are derived from it, and `ecartsInstantane` checks a received
// snapshot against it (the parts the page reads; the program may send more). The program owns the
// snapshot: a section it has not filled yet may be absent, and the screens read it with `?.`. A section
// the native side describes to the page's map (the settings record) takes the map's type: a member it does
// not have fails the type check.
import type { Reglages } from '@carte-commandes';

type Genre = 'texte' | 'nombre' | 'booleen' | 'libre';
type Forme =
  | Genre
  | readonly ['genere', Forme]
  | readonly ['nul', Forme]
  | readonly ['liste', Forme]
  | readonly ['parmi', readonly string[]]
  | readonly ['option', Forme]
  | { readonly [cle: string]: Forme };

declare const typeGenere: unique symbol;
/** A shape checked as its inner shape whose type is `T`, a record of the generated map. */
type Genere<F extends Forme, T> = readonly ['genere', F] & { readonly [typeGenere]: T };

type Optionnels<F> = { [K in keyof F]: F[K] extends readonly ['option', Forme] ? K : never }[keyof F];

/** The TypeScript type of a shape: objects keep the keys they do not describe as `unknown`. */
export type TypeDe<F> = F extends Genere<Forme, infer T>
  ? T
  : F extends 'texte'
  ? string
  : F extends 'nombre'
    ? number
    : F extends 'booleen'
      ? boolean
      : F extends 'libre'
        ? unknown
        : F extends readonly ['nul', infer X]
          ? TypeDe<X> | null
          : F extends readonly ['liste', infer X]
            ? TypeDe<X>[]
            : F extends readonly ['parmi', readonly (infer V)[]]
              ? V
              : F extends readonly ['option', infer X]
                ? TypeDe<X>
                : { -readonly [K in Exclude<keyof F, Optionnels<F>>]: TypeDe<F[K]> } & {
                    -readonly [K in Optionnels<F>]?: TypeDe<F[K]>;
                  } & { [cle: string]: unknown };

const nul = <F extends Forme>(f: F) => ['nul', f] as const;
const liste = <F extends Forme>(f: F) => ['liste', f] as const;
const option = <F extends Forme>(f: F) => ['option', f] as const;
const genere = <T>() => <F extends Forme>(f: F) => ['genere', f] as unknown as Genere<F, T>;
const parmi = <const V extends readonly string[]>(v: V) => ['parmi', v] as const;

export const phasesAppel = ['sonne', 'numerotation', 'en_cours', 'attente', 'transfert', 'termine'] as const;

const formeAppel = {
  id: 'texte',
  phase: parmi(phasesAppel),
  numero: option('texte'),
  nom: option(nul('texte')),
  entrant: option('booleen'),
  muet: option('booleen'),
  conference: option('booleen'),
  lieA: option(nul('texte')),
  basculeEnCours: option('booleen'),
  decrocherDemande: option('booleen'),
} as const;

const formeDestinataire = {
  nom: 'texte',
  numero: 'texte',
  genre: option('texte'),
  groupe: option(nul('texte')),
  agence: option(nul('texte')),
  organisation: option(nul('texte')),
  joignable: option('booleen'),
  statut: option('libre'),
} as const;

const formeAnnuaire = {
  destinataires: option(liste(formeDestinataire)),
  membres: option(liste({ nom: 'texte', numero: option(nul('texte')) })),
  qor: option('libre'),
  dorsaline: option('booleen'),
} as const;

/** The snapshot's sections the page reads, each with the fields the page reads in it. */
export const formeInstantane = {
  version: option('texte'),
  simule: option('booleen'),
  appels: option(liste(formeAppel)),
  manquesNonVus: option('nombre'),
  revisionHistorique: option('nombre'),
  ne_pas_deranger: option('booleen'),
  reglagesNonLus: option('booleen'),
  confort: option(nul({ synchronise: 'booleen', detail: nul('texte') })),
  inscription: option(nul({ etat: 'texte', detail: nul('texte') })),
  compteSip: option(nul({ configure: 'booleen' })),
  standard: option(
    nul({
      configure: 'booleen',
      etat: 'texte',
      detail: nul('texte'),
      identite: nul('texte'),
      fiche: nul({ libelle: option('texte'), cabinet: option('texte'), cabinets: option('libre') }),
    }),
  ),
  annuaire: option(nul(formeAnnuaire)),
  dorsaline: option(nul({ appaire: 'booleen' })),
  peripheriques: option(nul({ manquants: liste('texte'), micros: option(liste({ id: 'texte', nom: 'texte' })), hautParleurs: liste({ id: 'texte', nom: 'texte' }) })),
  reglages: option(
    nul(
      genere<Reglages>()({
        miseAJourAuto: 'booleen',
        notifications: 'booleen',
        numeroQor: option('texte'),
        peripheriques: { hautParleur: nul('texte') },
      }),
    ),
  ),
  poste: option(
    nul({
      filAOuvrir: nul('libre'),
      messagerie: { revision: 'nombre', disponible: 'booleen', nonLus: 'nombre' },
      occupant: nul({ partage: 'booleen', poste: nul('texte'), personne: nul('texte') }),
      contacts: liste({ nom: 'texte', numeros: option(liste({ numero: 'texte' })) }),
      sortie: nul({ lignes: liste({ etablissement: 'texte', agence: 'texte' }) }),
    }),
  ),
} as const;

export type Instantane = TypeDe<typeof formeInstantane>;
export type AppelInstantane = TypeDe<typeof formeAppel>;
export type PhaseAppel = AppelInstantane['phase'];
export type AnnuaireInstantane = TypeDe<typeof formeAnnuaire>;
export type DestinataireInstantane = TypeDe<typeof formeDestinataire>;
export type StandardInstantane = NonNullable<Instantane['standard']>;
export type PosteInstantane = NonNullable<Instantane['poste']>;

const genres: Record<Genre, (v: unknown) => boolean> = {
  texte: (v) => typeof v === 'string',
  nombre: (v) => typeof v === 'number',
  booleen: (v) => typeof v === 'boolean',
  libre: () => true,
};

function ecarts(f: Forme, v: unknown, chemin: string, r: string[]): void {
  if (typeof f === 'string') {
    if (!genres[f](v)) r.push(`${chemin} : ${f} attendu`);
  } else if (Array.isArray(f)) {
    const [genre, sous] = f as readonly [string, unknown];
    if (genre === 'option' || genre === 'genere') ecarts(sous as Forme, v, chemin, r);
    else if (genre === 'nul') {
      if (v !== null) ecarts(sous as Forme, v, chemin, r);
    } else if (genre === 'parmi') {
      const valeurs = sous as readonly string[];
      if (!valeurs.includes(v as string)) r.push(`${chemin} : une valeur parmi ${valeurs.join(', ')} attendue`);
    } else if (!Array.isArray(v)) r.push(`${chemin} : liste attendue`);
    else v.forEach((x, i) => ecarts(sous as Forme, x, `${chemin}[${i}]`, r));
  } else if (!v || typeof v !== 'object' || Array.isArray(v)) r.push(`${chemin} : objet attendu`);
  else {
    const o = v as Record<string, unknown>;
    for (const [cle, sous] of Object.entries(f)) {
      const ici = chemin ? `${chemin}.${cle}` : cle;
      if (o[cle] === undefined) {
        if (!(Array.isArray(sous) && sous[0] === 'option')) r.push(`${ici} : absent`);
      } else ecarts(sous, o[cle], ici, r);
    }
  }
}

/** Where a received snapshot departs from the shape the page reads: one line per field ("chemin :
 * attendu"); empty when the page can read every part it uses. */
export function ecartsInstantane(v: unknown): string[] {
  const r: string[] = [];
  ecarts(formeInstantane, v, '', r);
  return r;
}

/** A snapshot as the program sent it. The program's text is trusted as the page's source of state; its
 * departures from the page's shape are for the tests (`ecartsInstantane`), not checked on every push. */
export function lireInstantane(v: unknown): Instantane {
  return v as Instantane;
}
