// The banner of the assistant's used-up monthly quota, with the minutes sheet opened by itself once a month.
import { useEffect } from 'preact/hooks';
import { dateCourte } from '../commun/format';
import { useCoquille } from '../contexte/contexte';
import { garder, lire } from './session';
import { Avis } from '../commun/annonces';

/** "décembre 2026" from "2026-12"; the text unchanged otherwise. */
export function moisLisible(texte: string): string {
  const m = /^(\d{4})-(\d{1,2})$/.exec(texte);
  return m && Number(m[2]) >= 1 && Number(m[2]) <= 12 ? dateCourte(`${m[1]}-${m[2].padStart(2, '0')}-01`).replace(/^1 /, '') : texte;
}

/** The month key of the seen sheet: "{year}-{month}", the month without a leading zero. */
export function cleMois(texte: string): string {
  const m = /^(\d{4})-(\d{1,2})$/.exec(texte);
  return m ? `${m[1]}-${Number(m[2])}` : texte;
}

export function BandeauForfait() {
  const c = useCoquille();
  const f = c.capacites?.forfaitQor;
  const atteint = f?.atteint === true && typeof f.mois === 'string';
  const leMois = atteint ? String(f!.mois) : '';

  useEffect(() => {
    if (!atteint) return;
    const cle = cleMois(leMois);
    if (lire('tarvenn.v2.forfaitVu') === cle) return;
    garder('tarvenn.v2.forfaitVu', cle);
    c.ouvrir('minutesQor', {}, { feuille: true });
  }, [atteint, leMois]);

  if (!atteint) return null;
  const titre = `Forfait Qor atteint pour ${moisLisible(leMois)}`;
  const suite = typeof f!.jusquau === 'string' ? `Qor ne répond plus aux appels jusqu'au ${dateCourte(f!.jusquau)}.` : null;
  return (
    <Avis texte={suite ? `${titre}. ${suite}` : titre} role="status" balise="div" classe="banniere" label="Forfait Qor">
      <span>
        <strong>{titre}</strong> {suite}
      </span>
      <button class="lien" onClick={() => c.ouvrir('minutesQor', {}, { feuille: true })}>
        Voir
      </button>
    </Avis>
  );
}
