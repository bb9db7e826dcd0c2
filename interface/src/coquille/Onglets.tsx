// The tab bar: the rail on the desktop layout, the bottom bar on the mobile one. The discussions tab
// carries the unread count; the menu a dot when something is new (missed calls, unread station messages).
import { Icone, type NomIcone } from '../contexte/Icone';
import * as N from '../contexte/navigation';

const iconesOnglets: Record<N.Onglet, NomIcone> = {
  discussions: 'discussions',
  appels: 'appeler',
  communautes: 'communautes',
  contacts: 'contacts',
  menu: 'menu',
};

export const libellesOnglets: Record<N.Onglet, string> = {
  discussions: 'Discussions',
  appels: 'Appels',
  communautes: 'Communautés',
  contacts: 'Contacts',
  menu: 'Menu',
};

export function Onglets({
  classe,
  actif,
  choisir,
  nonLus,
  pointMenu,
}: {
  classe: 'rail' | 'barre-basse';
  actif: N.Onglet;
  choisir: (o: N.Onglet) => void;
  nonLus: number;
  pointMenu: boolean;
}) {
  return (
    <nav class={classe} aria-label="Onglets">
      {N.onglets.map((o) => (
        <button key={o} class={o === actif ? 'onglet actif' : 'onglet'} aria-current={o === actif ? 'page' : undefined} onClick={() => choisir(o)}>
          <Icone nom={iconesOnglets[o]} taille={20} />
          {libellesOnglets[o]}
          {o === 'discussions' && nonLus > 0 ? (
            <span class="badge" aria-label={`${nonLus} non lus`}>
              {N.texteBadge(nonLus)}
            </span>
          ) : o === 'menu' && pointMenu ? (
            <span class="point-nouveau" aria-label="du nouveau" />
          ) : null}
        </button>
      ))}
    </nav>
  );
}
