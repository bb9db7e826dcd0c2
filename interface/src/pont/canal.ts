// The native channel of the application's window: the glue object the program places in the page, or the
// same glue built here from the script-message handler when the page was loaded before it.
import type { ArgumentsDe, NomCommande, ResultatDe } from '@carte-commandes';

interface CanalNatif {
  invoke(commande: string, args?: unknown): Promise<unknown>;
  listen(nom: string, rappel: (donnees: unknown) => void): () => void;
  evenement(nom: string, texte: string): void;
}

interface GestionnaireMessages {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tarvenn?: GestionnaireMessages } };
    __tarvennNatif?: CanalNatif;
  }
}

/** True inside the program's window: its script-message handler is present. */
export function estNatif(): boolean {
  return typeof window !== 'undefined' && !!window.webkit?.messageHandlers?.tarvenn;
}

function construireCanal(gestionnaire: GestionnaireMessages): CanalNatif {
  const ecouteurs = new Map<string, Set<(d: unknown) => void>>();
  return {
    invoke(commande, args) {
      // One text per call, as the program's glue sends it: the command, a line break, "a" and the arguments' JSON.
      let message: string;
      try {
        message = `${String(commande)}\na${JSON.stringify(args ?? {})}`;
      } catch (e) {
        return Promise.reject(String(e));
      }
      return gestionnaire.postMessage(message).then((texte) => {
        const r = JSON.parse(String(texte)) as { ok: boolean; v?: unknown; e?: string };
        if (r.ok) return r.v ?? null;
        throw r.e ?? '';
      });
    },
    listen(nom, rappel) {
      if (!ecouteurs.has(nom)) ecouteurs.set(nom, new Set());
      ecouteurs.get(nom)!.add(rappel);
      return () => ecouteurs.get(nom)?.delete(rappel);
    },
    evenement(nom, texte) {
      let donnees: unknown = null;
      try {
        donnees = JSON.parse(texte);
      } catch {
        return;
      }
      for (const rappel of Array.from(ecouteurs.get(nom) ?? [])) {
        try {
          rappel(donnees);
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
}

/** The channel, or null outside the program. */
export function canal(): CanalNatif | null {
  if (!estNatif()) return null;
  if (!window.__tarvennNatif) {
    const c = construireCanal(window.webkit!.messageHandlers!.tarvenn!);
    Object.defineProperty(window, '__tarvennNatif', { value: Object.freeze(c), configurable: false, writable: false });
  }
  return window.__tarvennNatif!;
}

/** Invokes a command straight through the channel, bypassing the backend; outside the program every such
 * command fails (the screens reach the end-to-end commands through the backend, which the simulator answers
 * in a plain browser). A command of the table takes and gives what the table types; a command of the
 * window's host (`plugin:…`) is outside the table, and its answer stays the caller's reading `T`. */
export function invoquerDirect<N extends NomCommande>(nom: N, args?: ArgumentsDe<N>): Promise<ResultatDe<N>>;
export function invoquerDirect<T = unknown>(nom: `plugin:${string}`, args?: Record<string, unknown>): Promise<T>;
export function invoquerDirect(nom: string, args?: object): Promise<unknown> {
  const c = canal();
  if (!c) return Promise.reject(`Commande inconnue : ${nom}`);
  return c.invoke(nom, args ?? {});
}

/** Listens to a native event; the returned function stops listening. Nothing outside the program. */
export function ecouterNatif(nom: string, rappel: (donnees: unknown) => void): () => void {
  const c = canal();
  if (!c) return () => {};
  return c.listen(nom, rappel);
}
