// Requests to start a video from anywhere in the page (dial pad, call screen, cards): the video layer
// listens and decides between a colleague's call and a client's link.

export interface DemandeVisio {
  numero: string;
  nom: string;
  organisation: string | null;
}

const rappels = new Set<(d: DemandeVisio) => void>();

export function demanderVisio(d: DemandeVisio): void {
  for (const r of Array.from(rappels)) r(d);
}

export function surDemandeVisio(rappel: (d: DemandeVisio) => void): () => void {
  rappels.add(rappel);
  return () => rappels.delete(rappel);
}
