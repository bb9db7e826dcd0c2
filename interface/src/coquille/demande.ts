// What the root asks the shell to open; the root's host effects produce it and the shell consumes it.

/** What the root asks the shell to open (events, deep links, the native side's thread). */
export type Demande =
  | { genre: 'composer'; numero?: string }
  | { genre: 'transferer' }
  | { genre: 'fil'; id: string }
  | { genre: 'inscription' }
  | { genre: 'discussions'; inscription?: boolean };
