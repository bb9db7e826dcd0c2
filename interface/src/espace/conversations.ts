// The personal conversations this device knows, kept in local storage so that the list shows a conversation
// that holds no text yet (just joined, files or voice notes only, or made here and still empty), and the
// direct conversation with each account, so that writing to the same person again opens the same thread.
// A conversation is started here with its members: its id is drawn here and the encrypted group is made
// when the first text goes (or when its members are added on opening).

const cleConnues = 'tarvenn.v2.e2e.conversations';
const cleDirectes = 'tarvenn.v2.e2e.directes';

/** A JSON value kept in local storage; null when absent or unreadable. */
export function lireLocal(cle: string): unknown {
  try {
    return JSON.parse(localStorage.getItem(cle) ?? 'null') as unknown;
  } catch {
    return null;
  }
}

/** Keeps a JSON value in local storage; a full or closed storage is passed over. */
export function ecrireLocal(cle: string, v: unknown): void {
  try {
    localStorage.setItem(cle, JSON.stringify(v));
  } catch {
    // Storage full or closed: the page keeps working, the list relies on the history alone.
  }
}

/** Ids are spliced into service paths: only letters, digits, "-" and "_" are kept. */
export const idConversationSur = (id: unknown): id is string => typeof id === 'string' && /^[A-Za-z0-9_-]{1,128}$/.test(id);

export function conversationsConnues(): string[] {
  const v = lireLocal(cleConnues);
  return Array.isArray(v) ? v.filter(idConversationSur) : [];
}

/** Adds conversations to the ones known on this device (in the order given, without duplicates). */
export function retenirConversations(ids: string[]): void {
  const avant = conversationsConnues();
  const nouveaux = ids.filter((id, i) => idConversationSur(id) && !avant.includes(id) && ids.indexOf(id) === i);
  if (nouveaux.length) ecrireLocal(cleConnues, [...avant, ...nouveaux]);
}

/** A fresh conversation id: 128 random bits in hexadecimal. */
export function nouvelIdConversation(): string {
  const o = new Uint8Array(16);
  crypto.getRandomValues(o);
  return `perso-${Array.from(o, (x) => x.toString(16).padStart(2, '0')).join('')}`;
}

function directes(): Record<string, unknown> {
  const v = lireLocal(cleDirectes);
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

/** A conversation met with `compte` as its only other member becomes the direct one with that account,
 * unless one is already known: writing to that person again opens it. */
export function retenirDirecte(compte: string, conversation: string): void {
  const d = directes();
  if (!compte || idConversationSur(d[compte]) || !idConversationSur(conversation)) return;
  ecrireLocal(cleDirectes, { ...d, [compte]: conversation });
}

/** The direct conversation with `compte` met or started on this device, drawn and kept at the first need. */
export function conversationDirecte(compte: string): string {
  const d = directes();
  const connue = d[compte];
  if (idConversationSur(connue)) return connue;
  const id = nouvelIdConversation();
  ecrireLocal(cleDirectes, { ...d, [compte]: id });
  return id;
}

/** The members of a conversation as GET /conversation lists them: by `compteId`, or by `participant` as
 * the account service names a group's members; the name when it has one. */
export function membresConversation(v: unknown): { compteId: string; nom: string | null }[] {
  const l = (v as { membres?: unknown } | null | undefined)?.membres;
  return (Array.isArray(l) ? (l as Record<string, unknown>[]) : []).flatMap((x) => {
    const id = typeof x?.compteId === 'string' ? x.compteId : typeof x?.participant === 'string' ? x.participant : null;
    return id ? [{ compteId: id, nom: typeof x.nom === 'string' && x.nom ? x.nom : null }] : [];
  });
}
