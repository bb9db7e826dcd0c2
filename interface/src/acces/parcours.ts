// The tour's seen flag, kept for the device (owner "appareil").
import { drapeauVu, marquerDrapeau } from '../contexte/drapeaux';
import { lirePlateforme } from '../contexte/plateforme';

export function marquerParcoursVu(): void {
  try {
    marquerDrapeau(window.localStorage, 'appareil', lirePlateforme(navigator.userAgent), 'parcours');
  } catch {
    // Without storage the tour simply shows again next time.
  }
}

export async function parcoursVu(): Promise<boolean> {
  try {
    return await drapeauVu(window.localStorage, 'appareil', lirePlateforme(navigator.userAgent), 'parcours');
  } catch {
    return true;
  }
}
