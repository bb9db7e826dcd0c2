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

