// The switch that blurs strangers' pictures in the personal space, shown among its privacy rows and in the
// lock's settings.
import { useState } from 'preact/hooks';
import { Bascule } from '../commun/champs';
import { changerFlouterInconnus, flouterInconnus } from './filtrage';

/** The switch that blurs strangers' pictures, a setting of this device (read and written in one place). */
export function BasculeFlouInconnus({ aide }: { aide: string }) {
  const [actif, setActif] = useState(flouterInconnus);
  return (
    <Bascule
      libelle="Flouter les images des inconnus"
      aide={aide}
      actif={actif}
      changer={(v) => {
        changerFlouterInconnus(v);
        setActif(v);
      }}
    />
  );
}
