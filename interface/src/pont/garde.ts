// The telephone guard: no call is placed, answered or resumed while a video room holds the microphone,
// unless the user agrees to leave the room (or the number is an emergency number).
import { lireInstantane } from './instantane';
import { invoquerLibre, typer, type Backend, type Confirmateur, type Invoquer, type InvoquerLibre } from './types';

const urgences = new Set(['15', '17', '18', '112', '114', '115', '119', '191', '196', '197', '116000', '116006', '116117']);

export function estUrgence(numero: unknown): boolean {
  if (typeof numero !== 'string') return false;
  return urgences.has(numero.replace(/[\s.\-()/]/g, ''));
}

export const refusVisio = "La visio continue : l'appel n'est pas lancé.";
const questionRepondre = 'Quitter la visio pour répondre ?';
const questionAppeler = 'Quitter la visio pour appeler ?';
const questionReprendre = "Quitter la visio pour reprendre l'appel ?";

let confirmateurEnregistre: Confirmateur | null = null;

/** The screen able to ask registers its confirmer here (null when it goes away). */
export function definirConfirmateur(c: Confirmateur | null): void {
  confirmateurEnregistre = c;
}

async function salleOuverte(invoquer: Invoquer): Promise<boolean> {
  try {
    return (await invoquer('salle_visio_ouverte', {})) === true;
  } catch {
    return false;
  }
}

function attendreAuPlus<T>(p: Promise<T>, ms: number): Promise<void> {
  return new Promise((resoudre) => {
    const minuteur = setTimeout(resoudre, ms);
    p.then(
      () => {
        clearTimeout(minuteur);
        resoudre();
      },
      () => {
        clearTimeout(minuteur);
        resoudre();
      },
    );
  });
}

export async function confirmerSortieVisio(
  invoquer: Invoquer,
  question: string,
  confirmateur: Confirmateur | null | undefined,
  urgent: boolean,
): Promise<boolean> {
  if (urgent) {
    await attendreAuPlus(
      Promise.resolve().then(() => invoquer('fermer_salle_visio', {})),
      1500,
    );
    return true;
  }
  if (!(await salleOuverte(invoquer))) return true;
  const c = confirmateur ?? confirmateurEnregistre;
  if (!c) return false;
  let accord = false;
  try {
    accord = (await c(question, 'Quitter la visio')) === true;
  } catch {
    accord = false;
  }
  if (!accord) return false;
  try {
    await invoquer('fermer_salle_visio', {});
  } catch {
    // The room closes by itself with the call; nothing more to do.
  }
  return true;
}

/** Resumes a held call after leaving the video room. */
export async function reprendreApresVisio(
  invoquer: Invoquer,
  id: string,
  options: { confirmateur?: Confirmateur } = {},
): Promise<'fait' | 'annulee'> {
  if (!(await confirmerSortieVisio(invoquer, questionReprendre, options.confirmateur, false))) return 'annulee';
  await invoquer('attente', { id, active: false });
  return 'fait';
}

const reprennent = new Set(['basculer', 'conference', 'transfert_assiste_annuler']);
const placent = new Set(['inviter', 'conference_ajouter', 'transfert_assiste_debut', 'reprendre_place', 'rappeler_patient']);
const parCible = new Set(['inviter', 'conference_ajouter', 'transfert_assiste_debut']);

async function numeroAppel(invoquer: Invoquer, id: unknown): Promise<string | undefined> {
  try {
    const etat = lireInstantane(await invoquer('etat', {}));
    return etat?.appels?.find((a) => a.id === id)?.numero;
  } catch {
    return undefined;
  }
}

export function garderTelephone(b: Backend): Backend {
  const brut = b.appeler;
  const libre: InvoquerLibre = (nom, args) => invoquerLibre(brut, nom, args);
  const appeler: InvoquerLibre = async (nom, args) => {
    const a = args ?? {};
    if (nom === 'decrocher') {
      if (!(await confirmerSortieVisio(brut, questionRepondre, null, false))) return 'annulee';
      await libre('decrocher', a);
      return 'fait';
    }
    if (nom === 'appeler') {
      if (!(await confirmerSortieVisio(brut, questionAppeler, null, estUrgence(a.numero)))) throw new Error(refusVisio);
      return libre('appeler', a);
    }
    const reprend = (nom === 'attente' && a.active === false) || reprennent.has(nom);
    const place = placent.has(nom);
    if (!reprend && !place) return libre(nom, a);
    if (!(await salleOuverte(brut))) return libre(nom, a);
    const numero = parCible.has(nom) ? a.cible : await numeroAppel(brut, a.id);
    const accord = await confirmerSortieVisio(brut, reprend ? questionReprendre : questionAppeler, null, estUrgence(numero));
    if (!accord) {
      if (nom === 'reprendre_place' || nom === 'rappeler_patient') throw new Error(refusVisio);
      return undefined;
    }
    return libre(nom, a);
  };
  return { ...b, appeler: typer(appeler) };
}
