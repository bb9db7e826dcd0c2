// The user's spaces: the firm's when the station is configured, one per firm the account is a client of,
// and the personal one when the account session is open; and the transport each space uses.

export interface Espace {
  id: string;
  libelle: string;
  genre: 'cabinet' | 'client' | 'personnel';
}

export function listerEspaces(
  standardConfigure: boolean,
  nomCabinet: string | null | undefined,
  sessionOuverte: boolean,
  cabinetsClient: { id: string; nom: string }[] = [],
): Espace[] {
  const espaces: Espace[] = [];
  if (standardConfigure) espaces.push({ id: 'cabinet', libelle: nomCabinet || 'Mon cabinet', genre: 'cabinet' });
  for (const c of cabinetsClient) espaces.push({ id: `client-${c.id}`, libelle: `Client de ${c.nom}`, genre: 'client' });
  if (sessionOuverte) espaces.push({ id: 'personnel', libelle: 'Personnel', genre: 'personnel' });
  return espaces;
}

export function espaceInitial(standardConfigure: boolean): string {
  return standardConfigure ? 'cabinet' : 'personnel';
}

export function transportEspace(standardConfigure: boolean, espace: string): 'poste' | 'compte' {
  return standardConfigure && espace === 'cabinet' ? 'poste' : 'compte';
}

export const rappelPersonnel =
  "Vous êtes dans votre espace Personnel. Les appels et « À traiter » sont dans l'espace du cabinet.";

export type ChoixPorte = 'rien' | 'accueil' | 'usage';

/** What the first-launch layer shows while the current stack is empty. `telephone`: a line is set up on
 * this computer (the firm's switch or an outside SIP account), which makes it a working phone already. */
export function choixPorte(telephone: boolean, session: boolean | null, niveau: string | null, usage: string | null): ChoixPorte {
  if (telephone || session === null) return 'rien';
  if (!session) return 'accueil';
  if (niveau === 'compte' && !usage) return 'usage';
  return 'rien';
}
