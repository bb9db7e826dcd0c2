// What a screen reader is told politely, from anywhere in the page: the root owns the one polite region and
// tells there every sentence handed here (the calls' changes, the lines', a message arriving in the thread
// shown), so that no screen writes into a live region of its own.
type Rappel = (textes: string[]) => void;

const rappels = new Set<Rappel>();

/** The root's region takes the sentences handed to `annoncerPoliment`. */
export function surAnnoncePolie(rappel: Rappel): () => void {
  rappels.add(rappel);
  return () => rappels.delete(rappel);
}

/** Tells these sentences once, politely; nothing when there are none. */
export function annoncerPoliment(...textes: string[]): void {
  const dits = textes.filter((t) => t.trim() !== '');
  if (!dits.length) return;
  for (const r of [...rappels]) r(dits);
}
