// The tab tips: one per tab, once per owner of the device (flags kept per owner and platform); never
// during a call, over a sheet, on a non-empty stack, or over the pad it points at.
import { useEffect, useState } from 'preact/hooks';
import { astuceAppelsMobile, astuceDiscussionsMobile, proprietaireDrapeaux, textesAstuces } from './bandeaux';
import { drapeauVu, marquerDrapeau } from '../contexte/drapeaux';
import type { EtatNav, Onglet } from '../contexte/navigation';
import { lirePlateforme } from '../contexte/plateforme';

const plateforme = lirePlateforme(typeof navigator === 'undefined' ? '' : navigator.userAgent);

function stockageLocal(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The tip shown over the current tab (null: none), and its "Compris" that marks it seen. */
export function useAstuce(nav: EtatNav, bureau: boolean, appelActif: boolean, poste: string | null, premierLancement = false) {
  const [astuce, setAstuce] = useState<{ onglet: Onglet; texte: string } | null>(null);
  const ls = stockageLocal();
  const proprietaire = proprietaireDrapeaux(ls?.getItem('tarvenn.v2.identifiant') ?? null, ls?.getItem('tarvenn.v2.mobileVerifie') ?? null, poste);
  // The desktop calls tab shows the pad itself: no tip points at it.
  const texteAstuce =
    nav.onglet === 'discussions' ? (bureau ? null : astuceDiscussionsMobile) : nav.onglet === 'appels' ? (bureau ? null : astuceAppelsMobile) : textesAstuces[nav.onglet];
  // Never over a first-launch layer (the welcome, the choice of use).
  const astuceVisible = !premierLancement && !appelActif && !nav.feuille && nav.piles[nav.onglet].length === 0 && !!texteAstuce;
  useEffect(() => {
    setAstuce(null);
    if (!astuceVisible || !ls || !texteAstuce) return;
    let actif = true;
    const onglet = nav.onglet;
    drapeauVu(ls, proprietaire, plateforme, `astuce:${onglet}`).then((vu) => {
      if (actif && !vu) setAstuce({ onglet, texte: texteAstuce });
    });
    return () => {
      actif = false;
    };
  }, [nav.onglet, astuceVisible, proprietaire]);
  const fermerAstuce = () => {
    if (astuce && ls) marquerDrapeau(ls, proprietaire, plateforme, `astuce:${astuce.onglet}`);
    setAstuce(null);
  };
  return { astuce: astuce && astuceVisible && astuce.onglet === nav.onglet ? astuce : null, fermerAstuce };
}
