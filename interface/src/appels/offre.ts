// What a call offers on this station, and why the rest is missing. The firm's switch carries video, the
// live transcription and the caller's switch card; the client card needs the practice-management link, a
// card summary on the call or the switch's generic cards. A call on an outside SIP account alone has none
// of them, and its screen says so instead of offering them and then refusing.
import type { AppelInstantane, Instantane } from '../pont/types';
import { texteNonRelie } from '../visio/visio';

export const texteSansFiche = "Pas de fiche client : ce poste n'est relié ni au standard d'un cabinet ni à Dorsaline.";

export interface OffreAppel {
  video: boolean;
  transcription: boolean;
  /** The switch's card of the caller (`fiche_appelant`). */
  ficheStandard: boolean;
  fiche: boolean;
  /** One line per missing offer, in the order of the commands. */
  raisons: string[];
}

export function offreAppel(i: Pick<Instantane, 'standard' | 'dorsaline'>, a: AppelInstantane): OffreAppel {
  const standard = i.standard?.configure === true;
  const parStandard = standard && a.viaStandard !== false;
  const fiche = i.dorsaline?.appaire === true || !!a.client || a.appelService === 'generique' || parStandard;
  const raisons: string[] = [];
  if (!standard) raisons.push(texteNonRelie);
  if (!fiche) raisons.push(texteSansFiche);
  return { video: standard, transcription: parStandard, ficheStandard: parStandard, fiche, raisons };
}
