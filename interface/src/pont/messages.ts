// A message of the personal encrypted space as the program's end-to-end side hands it to the page (its
// history and its events). The space's rules read and show them (espace/regles.ts); the simulator answers
// with them.

export interface MessageLocal {
  conversationId: string;
  idClient: string;
  compteId: string;
  appareilId: string;
  genre: string;
  contenu: string;
  horodatage: number;
}
