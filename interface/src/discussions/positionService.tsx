// A service thread's position menu: the device's current position sent once (`position_actuelle`, then
// POST /conversation/position), or a live sharing for one of the offered durations, which outlives the
// thread; the thread reads itself again when its conversation's sharing moves.
import { useEffect, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { texteEchec } from '../services/requetes';
import type { RequeteService } from './conversationDirecte';
import { partagePosition } from './partagePosition';
import * as P from './position';

const texteSansPosition = 'Le partage de position';

export interface ContextePosition {
  c: Coquille;
  requete: RequeteService;
  espace: string;
  /** The conversation to write in, made first for a direct thread that has none yet. */
  conversation: () => Promise<string | null>;
  relire: (conversation: string) => Promise<void>;
  /** The conversation the thread shows now. */
  idRef: { current: string | null };
}

/** The live sharing's message (to offer "Arrêter" on it), its stop, and the composer's "Position" menu. */
export function usePositionService({ c, requete, espace, conversation, relire, idRef }: ContextePosition) {
  const [menuPosition, setMenuPosition] = useState(false);
  const positionAbsente = () => c.capacites?.fonctions.has('position') === false;

  /** One fix from the device, posted as a position message. */
  const envoyerPosition = async () => {
    setMenuPosition(false);
    if (positionAbsente()) return c.message(`${texteSansPosition} n'est pas encore disponible sur votre service.`, 'rouge');
    let fixe: P.Fixe | null;
    try {
      fixe = P.lireFixe(await c.executerSilencieux('position_actuelle', {}));
    } catch (e) {
      return c.message(P.textePositionRefusee(e), 'rouge');
    }
    if (!fixe) return c.message(P.textePositionRefusee(null), 'rouge');
    const conv = await conversation();
    if (!conv) return;
    const r = await requete('POST', '/conversation/position', { corps: { id: conv, espace, ...fixe } });
    if (r.etat !== 'ok') return c.message(texteEchec(r, texteSansPosition), 'rouge');
    await relire(conv);
  };

  // The live sharing outlives the thread: leaving it never stops a sharing set for 15 min, 1 h or 8 h.
  const [partageMessage, setPartageMessage] = useState<string | null>(partagePosition.message);
  useEffect(
    () =>
      partagePosition.ecouter((conv) => {
        setPartageMessage(partagePosition.message);
        if (conv === idRef.current) void relire(conv);
      }),
    [],
  );
  const arreterPartage = () => partagePosition.arreter();

  /** A live sharing for one of the device's durations. */
  const suivre = async (duree: string) => {
    setMenuPosition(false);
    if (positionAbsente()) return c.message(`${texteSansPosition} n'est pas encore disponible sur votre service.`, 'rouge');
    const conv = await conversation();
    if (!conv) return;
    await partagePosition.suivre(
      {
        requete: (methode, chemin, corps) => requete(methode, chemin, { corps }),
        executer: c.executerSilencieux,
        refus: (r) => c.message(typeof r === 'string' ? r : r.etat === 'ok' ? '' : texteEchec(r, texteSansPosition), 'rouge'),
      },
      conv,
      espace,
      duree,
    );
  };

  const menu = (
    <span class="menu-position">
      <button type="button" class="bouton" aria-expanded={menuPosition} onClick={() => setMenuPosition((o) => !o)}>
        Position
      </button>
      {menuPosition ? (
        <span class="choix-position" role="group" aria-label="Partager ma position">
          <button type="button" class="lien" onClick={() => void envoyerPosition()}>
            Position actuelle
          </button>
          {P.durees.map((d) => (
            <button key={d.duree} type="button" class="lien" onClick={() => void suivre(d.duree)}>
              {`En direct · ${d.libelle}`}
            </button>
          ))}
        </span>
      ) : null}
    </span>
  );

  return { partageMessage, arreterPartage, menu };
}
