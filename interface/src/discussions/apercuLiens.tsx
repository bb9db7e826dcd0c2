// Link previews (feature `apercuLiens`): the service reads the page a sent message links to and joins to
// the message what it found, `apercu` {`url`, `titre`, `description`, `site`}. The page only shows those
// texts: it never fetches the address itself nor loads a picture from it, and the link opens in the
// system's browser.
import { useCoquille } from '../contexte/contexte';

export interface Apercu {
  url: string;
  titre: string;
  description: string | null;
  site: string;
}

const court = (v: unknown, max: number): string | null => {
  if (typeof v !== 'string') return null;
  const t = v.replace(/\s+/gu, ' ').trim();
  if (!t) return null;
  return Array.from(t).length > max ? `${Array.from(t).slice(0, max - 1).join('')}…` : t;
};

/** The preview of a message as the service gave it; null unless it names a web address (http or https)
 * and a title. The site is the address's host when the service names none. */
export function lireApercu(v: unknown): Apercu | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.url !== 'string') return null;
  let adresse: URL;
  try {
    adresse = new URL(o.url);
  } catch {
    return null;
  }
  if (adresse.protocol !== 'https:' && adresse.protocol !== 'http:') return null;
  const titre = court(o.titre, 120);
  if (!titre) return null;
  return { url: adresse.href, titre, description: court(o.description, 300), site: court(o.site, 60) ?? adresse.hostname };
}

export function ApercuLien({ apercu }: { apercu: Apercu }) {
  const c = useCoquille();
  const ouvrir = () => void c.executerSilencieux('ouvrir_url', { url: apercu.url }).catch(() => c.message("Le lien ne s'ouvre pas.", 'rouge'));
  return (
    <article class="apercu-lien" aria-label={`Aperçu du lien : ${apercu.titre}`}>
      <span class="detail-ligne">{apercu.site}</span>
      <strong>{apercu.titre}</strong>
      {apercu.description ? <span>{apercu.description}</span> : null}
      <button type="button" class="lien" onClick={ouvrir}>
        Ouvrir le lien
      </button>
    </article>
  );
}
