// Conversations of the service marked read from their thread: the discussions list, which stays shown
// beside the thread on a desktop, reads the unread counts again when told.
type Rappel = (conversation: string) => void;

const rappels = new Set<Rappel>();

export function surConversationLue(rappel: Rappel): () => void {
  rappels.add(rappel);
  return () => rappels.delete(rappel);
}

export function conversationLue(conversation: string): void {
  for (const r of [...rappels]) r(conversation);
}

/** The unread counts of a GET /etats answer, by conversation. */
export function lireNonLus(v: unknown): Map<string, number> {
  const etats = (v as { etats?: unknown } | null)?.etats;
  const r = new Map<string, number>();
  if (!Array.isArray(etats)) return r;
  for (const e of etats as { id?: unknown; nonLus?: unknown }[])
    if (typeof e?.id === 'string' && typeof e.nonLus === 'number' && Number.isInteger(e.nonLus) && e.nonLus >= 0) r.set(e.id, e.nonLus);
  return r;
}
