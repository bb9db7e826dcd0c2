// Two cards other screens embed: the spaces card, which a user may put off for a week, and the card of a
// station tied to no firm yet, which leads to the pairing or to joining a firm.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';

export const cleCarteEspacesReportee = 'tarvenn.v2.carteEspaces.reportee';
export const evenementCarteEspaces = 'tarvenn:carte-espaces';
const dureeReport = 168 * 3600 * 1000;

/** Whether the spaces card shows at `maintenant`, given the stored time it was put off (absent or unreadable:
 * shown). */
export function carteEspacesVisible(maintenant: number, reportee: string | null): boolean {
  const t = reportee === null ? Number.NaN : Number(reportee);
  return !Number.isFinite(t) || maintenant - t >= dureeReport || t > maintenant;
}

function lireReport(): string | null {
  try {
    return window.localStorage.getItem(cleCarteEspacesReportee);
  } catch {
    return null;
  }
}

export function CarteEspaces() {
  const c = useCoquille();
  const [visible, setVisible] = useState(() => carteEspacesVisible(Date.now(), lireReport()));
  useEffect(() => {
    const relire = () => setVisible(carteEspacesVisible(Date.now(), lireReport()));
    window.addEventListener(evenementCarteEspaces, relire);
    return () => window.removeEventListener(evenementCarteEspaces, relire);
  }, []);
  if (!visible || !c.capacites?.fonctions.has('espaces')) return null;
  const reporter = () => {
    try {
      window.localStorage.setItem(cleCarteEspacesReportee, String(Date.now()));
    } catch {
      // Put off for this page only.
    }
    setVisible(false);
    window.dispatchEvent(new Event(evenementCarteEspaces));
  };
  return (
    <section class="carte-piece" aria-label="Vos espaces">
      <h3>Vos espaces</h3>
      <p>Cabinet, client d’un cabinet, personnel : chacun son espace, à un geste l’un de l’autre.</p>
      <div class="rangee">
        <button class="bouton" onClick={() => c.ouvrir('espaces', {}, { onglet: 'menu' })}>
          Voir mes espaces
        </button>
        <button class="lien" onClick={reporter}>
          Plus tard
        </button>
      </div>
    </section>
  );
}

export function CarteSansCabinet() {
  const c = useCoquille();
  if (c.instantane.standard?.configure === true) return null;
  return (
    <section class="carte-piece" aria-label="Pas encore de cabinet">
      <h3>Pas encore de cabinet</h3>
      <p>Le code d’appairage QOR-… donné par le cabinet relie ce poste à son standard : ses appels sonnent ici.</p>
      <div class="rangee">
        <button class="bouton" onClick={() => c.ouvrir('posteEtStandard', { section: 'reception' }, { onglet: 'menu' })}>
          Saisir le code d’appairage
        </button>
        <button class="lien" onClick={() => c.ouvrir('rejoindreCabinet')}>
          Rejoindre un cabinet
        </button>
      </div>
    </section>
  );
}
