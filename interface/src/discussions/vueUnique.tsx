// One-time views: a picture sent to be seen once. The recipient touches to open it (the service gives it
// once, then says it was seen), the sender sees when it was opened. Encrypted and station threads have none.
import { useState } from 'preact/hooks';
import * as A from './actionsService';
import './sondages.css';

export const texteVueUniqueChiffree = "La vue unique n'existe pas encore dans un fil chiffré.";
export const texteVueUniqueStation = "La vue unique n'est pas encore disponible dans ce fil.";

/** `ouvrir` gives the picture as a displayable address, or null when the service refused (it said why). */
export function VueUniqueBulle({ v, moi, ouvrir }: { v: A.VueUnique; moi: boolean; ouvrir: () => Promise<string | null> }) {
  const [image, setImage] = useState<string | null>(null);
  const [vue, setVue] = useState(false);
  if (moi) return <span class="detail-ligne">{v.ouverteLe ? `Vue unique · Ouverte le ${A.texteDate(v.ouverteLe)}` : 'Vue unique'}</span>;
  if (image)
    return (
      <div class="vue-unique-ouverte" role="dialog" aria-label="Vue unique">
        <img src={image} alt="Photo à vue unique" />
        <button
          class="lien"
          autoFocus
          onClick={() => {
            URL.revokeObjectURL(image);
            setImage(null);
            setVue(true);
          }}
        >
          Fermer
        </button>
      </div>
    );
  if (v.dejaOuverte || vue) return <span class="detail-ligne">Déjà ouverte</span>;
  return (
    <button class="bouton" onClick={() => void ouvrir().then((i) => i && setImage(i))}>
      Toucher pour ouvrir, une seule fois
    </button>
  );
}

/** The composer's button where one-time views do not exist: it says why. */
export function VueUniqueAbsente({ texte, dire }: { texte: string; dire: (t: string) => void }) {
  return (
    <button type="button" class="bouton" onClick={() => dire(texte)}>
      Vue unique
    </button>
  );
}
