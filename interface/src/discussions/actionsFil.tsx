// A row of the discussions list and its actions: the row opens its thread; a right click (context menu),
// a long press, a sideways swipe, F10 or the context-menu key open the row's menu: mark read, pin (three at most), mute for
// 8 hours, a week or for good (conversations only, not station threads) or unmute, archive or bring back.
// Station threads are marked read with `marquer_messages_lus`, service conversations with POST
// /conversation/lu; pinning and archiving post /conversation/etat {id, espace, epingle | archive} for both
// (a station thread by its key); muting posts /conversation/silence {id, espace, actif, jusqua}. The
// personal space's encrypted conversations keep these marks on this device only (espace/marques).
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import { requeteV2, texteEchec } from '../services/requetes';
import * as E from '../commun/etatsFils';
import { heure, texteNonLus } from './fils';
import { conversationLue } from './lus';
import { changerMarque, marquerLuJusqua } from '../espace/marques';

export interface LigneDiscussion {
  /** The id its state is kept under: a service conversation's id, or a station thread's key. */
  id: string;
  /** The thread key it opens. */
  cle: string;
  genre: 'poste' | 'service' | 'personnel';
  nom: string;
  apercu: string | null;
  date: string | null;
  nonLus: number;
  chiffre: boolean;
  /** The station messages marked read by "Marquer comme lu". */
  idsNonLus?: string[];
}

function initiales(nom: string): string {
  return nom
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((x) => x[0]?.toUpperCase() ?? '')
    .join('');
}

/** The row actions, each telling the service (or the station) and then `relire` on success. */
export function actionsLignes(c: Pick<Coquille, 'executer' | 'executerSilencieux' | 'capacites' | 'transport' | 'message'>, etats: ReadonlyMap<string, Pick<E.EtatFil, 'epingle'>>, relire: () => void) {
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const poster = (chemin: string, corps: Record<string, unknown>) => requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}${chemin}`, { corps: { ...corps, espace: c.transport } });
  return {
    async marquerLu(l: LigneDiscussion) {
      if (l.genre === 'poste') {
        if (!l.idsNonLus?.length) return;
        await c.executer('marquer_messages_lus', { ids: l.idsNonLus }).then(relire, () => {});
        return;
      }
      const r = await poster('/conversation/lu', { id: l.id });
      if (r.etat !== 'ok') return c.message(texteEchec(r, 'Le marquage comme lu'), 'rouge');
      conversationLue(l.id);
      relire();
    },
    async epingler(l: LigneDiscussion, oui: boolean) {
      if (oui && !E.peutEpingler(etats, l.id)) return c.message(E.texteTropEpingles, 'rouge');
      const r = await poster('/conversation/etat', { id: l.id, epingle: oui });
      if (r.etat !== 'ok') return c.message(texteEchec(r, "L'épinglage"), 'rouge');
      relire();
    },
    async silence(l: LigneDiscussion, actif: boolean, duree: number | null = null) {
      if (l.genre !== 'service') return c.message(E.texteSilenceReserve);
      const r = await poster('/conversation/silence', { id: l.id, actif, jusqua: actif ? E.finSilence(duree, Date.now()) : null });
      if (r.etat !== 'ok') return c.message(texteEchec(r, 'Le silencieux'), 'rouge');
      c.message(actif ? 'Conversation en silencieux.' : 'Le son est réactivé.');
      relire();
    },
    async archiver(l: LigneDiscussion, oui: boolean) {
      const r = await poster('/conversation/etat', { id: l.id, archive: oui });
      if (r.etat !== 'ok') return c.message(texteEchec(r, "L'archivage"), 'rouge');
      if (oui) c.message('Conversation archivée.');
      relire();
    },
  };
}

export type ActionsLignes = ReturnType<typeof actionsLignes>;

/** The same actions on the personal space's rows, kept on this device: `epingles` holds every row's pin
 * (the three-pin limit counts the other lists too), `dernier` gives the time of a conversation's latest
 * message. */
export function actionsPersonnelles(c: Pick<Coquille, 'message'>, epingles: ReadonlyMap<string, Pick<E.EtatFil, 'epingle'>>, dernier: (id: string) => number): ActionsLignes {
  return {
    async marquerLu(l: LigneDiscussion) {
      marquerLuJusqua(l.id, dernier(l.id));
    },
    async epingler(l: LigneDiscussion, oui: boolean) {
      if (oui && !E.peutEpingler(epingles, l.id)) return c.message(E.texteTropEpingles, 'rouge');
      changerMarque(l.id, { epingle: oui });
    },
    async silence(l: LigneDiscussion, actif: boolean, duree: number | null = null) {
      changerMarque(l.id, { silencieux: actif, silenceJusqua: actif ? E.finSilence(duree, Date.now()) : null });
      c.message(actif ? 'Conversation en silencieux.' : 'Le son est réactivé.');
    },
    async archiver(l: LigneDiscussion, oui: boolean) {
      changerMarque(l.id, { archive: oui });
      if (oui) c.message('Conversation archivée.');
    },
  };
}

const delaiAppuiLong = 500;
/** A move of the pointer held on a row, mostly sideways and longer than this, is a swipe. */
const seuilGlisser = 60;

/** The menu of one row; the focus goes to its first item, arrows move it, Escape closes it and gives the
 * focus back to the row. */
function MenuLigne({ l, etat, actions, fermer }: { l: LigneDiscussion; etat: E.EtatFil; actions: ActionsLignes; fermer: (rendreFocus: boolean) => void }) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    // A press anywhere else closes the menu.
    const ailleurs = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) fermer(false);
    };
    document.addEventListener('pointerdown', ailleurs);
    return () => document.removeEventListener('pointerdown', ailleurs);
  }, []);
  const silencieux = E.estSilencieux(etat, Date.now());
  const agir = (f: () => Promise<unknown>) => () => {
    fermer(true);
    void f();
  };
  const touche = (e: KeyboardEvent) => {
    const items = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
    const i = items.indexOf(document.activeElement as HTMLElement);
    const aller = (j: number) => items[(j + items.length) % items.length]?.focus();
    if (e.key === 'ArrowDown') aller(i + 1);
    else if (e.key === 'ArrowUp') aller(i - 1);
    else if (e.key === 'Home') aller(0);
    else if (e.key === 'End') aller(items.length - 1);
    else if (e.key === 'Escape') fermer(true);
    else if (e.key === 'Tab') return fermer(false);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <div
      ref={menu}
      class="menu-ligne"
      role="menu"
      aria-label={`Actions pour ${l.nom}`}
      onKeyDown={touche}
      onFocusOut={(e) => {
        const vers = e.relatedTarget as Node | null;
        if (vers && !menu.current?.contains(vers)) fermer(false);
      }}
    >
      {l.nonLus > 0 ? (
        <button role="menuitem" tabIndex={-1} class="lien" onClick={agir(() => actions.marquerLu(l))}>
          Marquer comme lu
        </button>
      ) : null}
      <button role="menuitem" tabIndex={-1} class="lien" onClick={agir(() => actions.epingler(l, !etat.epingle))}>
        {etat.epingle ? 'Désépingler' : 'Épingler'}
      </button>
      {l.genre === 'poste' ? (
        <button role="menuitem" tabIndex={-1} class="lien" aria-disabled="true" onClick={() => fermer(true)}>
          {E.texteSilenceReserve}
        </button>
      ) : silencieux ? (
        <button role="menuitem" tabIndex={-1} class="lien" onClick={agir(() => actions.silence(l, false))}>
          Réactiver le son
        </button>
      ) : (
        <div role="group" aria-label="Silencieux" class="groupe-menu">
          <span class="detail-ligne" aria-hidden="true">
            Silencieux
          </span>
          {E.silences.map((s) => (
            <button key={s.libelle} role="menuitem" tabIndex={-1} class="lien" onClick={agir(() => actions.silence(l, true, s.duree))}>
              {s.libelle}
            </button>
          ))}
        </div>
      )}
      <button role="menuitem" tabIndex={-1} class="lien" onClick={agir(() => actions.archiver(l, !etat.archive))}>
        {etat.archive ? 'Désarchiver' : 'Archiver'}
      </button>
    </div>
  );
}

/** One row: avatar, name, "{auteur} : {aperçu}", time, the pin, mute and padlock marks, the unread count. */
export function LigneFil({ l, etat = E.etatVide, actions, ouvrir }: { l: LigneDiscussion; etat?: E.EtatFil; actions: ActionsLignes; ouvrir: () => void }) {
  const [menu, setMenu] = useState(false);
  const bouton = useRef<HTMLButtonElement>(null);
  const appui = useRef<{ minuteur: ReturnType<typeof setTimeout> | null; long: boolean; x: number; y: number } | null>(null);
  appui.current ??= { minuteur: null, long: false, x: 0, y: 0 };
  const lacher = () => {
    if (appui.current!.minuteur) clearTimeout(appui.current!.minuteur);
    appui.current!.minuteur = null;
  };
  const ouvrirMenu = () => {
    lacher();
    appui.current!.long = true;
    setMenu(true);
  };
  useEffect(() => lacher, []);
  const fermer = (rendreFocus: boolean) => {
    setMenu(false);
    if (rendreFocus) bouton.current?.focus();
  };
  const silencieux = E.estSilencieux(etat, Date.now());
  return (
    <li class={`ligne-discussion ${menu ? 'menu-ouvert' : ''}`}>
      <button
        ref={bouton}
        class="ligne ligne-fil"
        aria-haspopup="menu"
        aria-expanded={menu ? 'true' : 'false'}
        onClick={() => {
          if (appui.current!.long) return void (appui.current!.long = false);
          ouvrir();
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu(true);
        }}
        onKeyDown={(e) => {
          if (e.key === 'F10' || e.key === 'ContextMenu') {
            e.preventDefault();
            setMenu(true);
          }
        }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          lacher();
          Object.assign(appui.current!, { long: false, x: e.clientX, y: e.clientY, minuteur: setTimeout(ouvrirMenu, delaiAppuiLong) });
        }}
        onPointerMove={(e) => {
          if (!appui.current!.minuteur) return;
          const dx = Math.abs(e.clientX - appui.current!.x);
          if (dx > seuilGlisser && dx > Math.abs(e.clientY - appui.current!.y)) ouvrirMenu();
        }}
        onPointerUp={lacher}
        onPointerLeave={lacher}
        onPointerCancel={lacher}
      >
        <span class="avatar" aria-hidden="true">
          {l.chiffre ? <Icone nom="verrou" /> : initiales(l.nom)}
        </span>
        <span class="titre-ligne">
          {l.nom}
          <span class="marques-ligne">
            {etat.epingle ? (
              <span class="marque" role="img" aria-label="Épinglée">
                <Icone nom="epingle" taille={14} />
              </span>
            ) : null}
            {silencieux ? (
              <span class="marque" role="img" aria-label="En silencieux">
                <Icone nom="silencieux" taille={14} />
              </span>
            ) : null}
            {l.chiffre ? (
              <span class="marque" role="img" aria-label="Chiffré de bout en bout">
                <Icone nom="verrou" taille={14} />
              </span>
            ) : null}
          </span>
        </span>
        {l.apercu ? <span class="detail-ligne">{l.apercu}</span> : null}
        {l.date ? <span class="heure-ligne">{heure(l.date)}</span> : null}
        {l.nonLus ? (
          <span class="badge" role="img" aria-label={E.libelleNonLus(l.nonLus)}>
            {texteNonLus(l.nonLus)}
          </span>
        ) : null}
      </button>
      {menu ? <MenuLigne l={l} etat={etat} actions={actions} fermer={fermer} /> : null}
    </li>
  );
}
