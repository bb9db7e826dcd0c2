// The calls tab: header and actions, the filter segment, the "to deal with" block, the call in progress
// and the history lines (grouped, with call-back), and the empty states.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { appelCourant } from '../contexte/appels';
import { nomAffiche, sousLigne } from './appel';
import { heureMinute } from '../commun/format';
import { geste } from './geste';
import { filsVocauxNonLus, grouper, ligneAffichee, manquesATraiter, type LigneAffichee, type LigneHisto } from './historique';
import { Icone, type NomIcone } from '../contexte/Icone';
import { OptionsPoste } from './OutilsPoste';
import { useHistoriqueAppels } from './useHistorique';
import { Titre } from '../commun/titre';

export type Filtre = 'tous' | 'manques' | 'vocaux';

/** Calls back a history line: its number, on the line it came in on when the station has that line. */
export async function rappeler(c: ReturnType<typeof useCoquille>, l: LigneHisto): Promise<void> {
  if (!l.numero) {
    c.message('Numéro masqué : impossible de rappeler.', 'rouge');
    return;
  }
  if (l.video) {
    await geste(c.message, 'visio_appeler', { cible: l.numero, organisation: l.organisation ?? l.cabinet ?? '' });
    return;
  }
  const lignes = c.instantane.poste?.sortie?.lignes ?? [];
  const ligne = l.agenceAppelee ? lignes.find((x) => x.agence === l.agenceAppelee) : undefined;
  await geste(c.message, 'appeler', { numero: l.numero, ...(ligne ? { ligne: ligne.etablissement } : {}) }, "L'appel n'a pas pu partir.");
}

const iconesLigne: Record<LigneAffichee['icone'], NomIcone> = {
  Camera: 'video',
  Manque: 'appelManque',
  Messagerie: 'messagerie',
  Sortant: 'sortant',
  Entrant: 'entrant',
};

function LigneAppel({ l, titre, rappel, ouvrir, glisser }: { l: LigneAffichee; titre?: string; rappel: () => void; ouvrir: () => void; glisser: boolean }) {
  const t = titre ?? l.titre;
  // Mobile: a horizontal swipe beyond 60 px calls back (right) or searches (left); the line follows the
  // finger up to 140 px once the move passed 10 px and is more horizontal than vertical.
  const depart = useRef<{ x: number; y: number } | null>(null);
  const [decalage, setDecalage] = useState(0);
  const glisse = useRef(false);
  const gestes = glisser
    ? {
        onPointerDown: (e: PointerEvent) => {
          depart.current = { x: e.clientX, y: e.clientY };
          glisse.current = false;
        },
        onPointerMove: (e: PointerEvent) => {
          const d = depart.current;
          if (!d) return;
          const dx = e.clientX - d.x;
          const dy = e.clientY - d.y;
          if (glisse.current || (Math.abs(dx) > 10 && Math.abs(dx) > Math.abs(dy))) {
            glisse.current = true;
            setDecalage(Math.max(-140, Math.min(140, dx)));
          }
        },
        onPointerUp: (e: PointerEvent) => {
          const d = depart.current;
          depart.current = null;
          setDecalage(0);
          if (!d || !glisse.current) return;
          const dx = e.clientX - d.x;
          if (dx > 60) rappel();
          else if (dx < -60) ouvrir();
        },
        onPointerCancel: () => {
          depart.current = null;
          setDecalage(0);
        },
      }
    : {};
  return (
    <li class={`ligne-appel ${l.icone === 'Manque' ? 'manque' : ''}`} style={decalage ? { transform: `translateX(${decalage}px)` } : undefined} {...gestes}>
      <span class={`icone-ligne icone-${l.icone}`}>
        <Icone nom={iconesLigne[l.icone]} />
      </span>
      <button
        class="ligne corps-ligne"
        onClick={() => {
          if (!glisse.current) ouvrir();
        }}
      >
        <span class="titre-ligne">{t}</span>
        <span class="detail-ligne">{l.detail}</span>
        <span class="lecteur-ecran">{` · ${l.dit}`}</span>
      </button>
      {/* Said in the row's name, with the way the call went. */}
      <span class="heure-ligne" aria-hidden="true">
        {l.heure}
      </span>
      {l.badge ? <span class="badge">{l.badge}</span> : null}
      <button class="rappel" aria-label={l.video ? `Rappeler en vidéo ${l.titre}` : `Rappeler ${l.titre}`} onClick={rappel}>
        <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
          <path d="M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2" fill="none" stroke="currentColor" stroke-width="2" />
        </svg>
      </button>
    </li>
  );
}

export function OngletAppels() {
  const c = useCoquille();
  const h = useHistoriqueAppels();
  const [filtre, setFiltre] = useState<Filtre>('tous');
  const [deplies, setDeplies] = useState<Set<string>>(new Set());
  const [options, setOptions] = useState(false);
  const maintenant = new Date();
  useEffect(() => h.utiliser(), [h.utiliser]);

  const choisir = (f: Filtre) => {
    setFiltre(f);
    if (f === 'manques') {
      h.marquerVus();
      if (Number(c.instantane.manquesNonVus ?? 0) > 0 && document.visibilityState === 'visible') c.executer('marquer_manques_vus', {}).catch(() => {});
    }
  };
  const choisirRef = useRef(choisir);
  choisirRef.current = choisir;
  useEffect(() => {
    const f = (e: Event) => {
      const d = (e as CustomEvent).detail;
      if (d === 'tous' || d === 'manques' || d === 'vocaux') choisirRef.current(d);
    };
    window.addEventListener('tarvenn:filtre-appels', f);
    return () => window.removeEventListener('tarvenn:filtre-appels', f);
  }, []);

  // The labels depend on the day ("Hier", a date): built again when the lines or the day change.
  const jour = maintenant.toDateString();
  const affichees = useMemo(() => h.lignes.map((l) => ligneAffichee(l, c.bureau, maintenant)), [h.lignes, c.bureau, jour]);
  const filtrees = affichees.filter((l) => (filtre === 'manques' ? l.icone === 'Manque' : filtre === 'vocaux' ? !!l.vocal : true));
  const groupes = grouper(filtrees);
  const vocauxNonVus = affichees.filter((l) => l.badge > 0).length;
  const aTraiter = manquesATraiter(h.lignes, maintenant);
  const vocauxAEcouter = filsVocauxNonLus(c.messagesPoste ?? []);
  const total = aTraiter.length + vocauxAEcouter;
  const manquesCompte = h.aVoir;
  const courant = appelCourant(c.instantane.appels ?? []);
  const annuaire = c.instantane.annuaire;
  const qor = c.capacites?.fonctions.has('forfaitQor');

  // Loading more: the next page of each firm, when the end of the list comes into view.
  const fin = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!h.suite || !fin.current || typeof IntersectionObserver === 'undefined') return;
    const o = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && h.chargerSuite());
    o.observe(fin.current);
    return () => o.disconnect();
  }, [h.suite, h.chargerSuite]);

  const ouvrirRecherche = (titre: string) => c.ouvrir('recherche', { texte: titre });

  return (
    <div class="liste onglet-appels">
      <header class="entete">
        <Titre>Appels</Titre>
        <button class="lien" aria-label="Plus d'options" onClick={() => setOptions(true)}>
          <Icone nom="plus" />
        </button>
      </header>
      {options ? (
        <div class="feuille" role="dialog" aria-label="Appels">
          <h3>Appels</h3>
          <button class="ligne" onClick={() => (setOptions(false), choisir('manques'))}>
            Appels manqués
          </button>
          <button class="ligne" onClick={() => (setOptions(false), choisir('vocaux'))}>
            Messages vocaux
          </button>
          <OptionsPoste fermer={() => setOptions(false)} />
          <button class="ligne" onClick={() => (setOptions(false), c.ouvrir('reglages', {}, { onglet: 'menu' }))}>
            Paramètres
          </button>
          <button class="lien" onClick={() => setOptions(false)}>
            Fermer
          </button>
        </div>
      ) : null}
      <div class="actions-appels">
        <button class="bouton" onClick={() => c.ouvrir('favoris')}>
          Favoris
        </button>
        {vocauxNonVus > 0 ? (
          <button class="bouton" onClick={() => choisir('vocaux')}>
            À traiter <span class="badge">{vocauxNonVus}</span>
          </button>
        ) : qor ? (
          <button class="bouton" onClick={() => c.ouvrir('minutesQor')}>
            Qor
          </button>
        ) : null}
      </div>
      {!c.bureau ? (
        <>
          <button class="recherche" onClick={() => c.ouvrir('recherche')}>
            Personnes, numéros, messages…
          </button>
          <h3>Récents</h3>
        </>
      ) : null}
      <div class="segment" role="tablist">
        <button role="tab" aria-selected={filtre === 'tous'} onClick={() => choisir('tous')}>
          Tous
        </button>
        <button role="tab" aria-selected={filtre === 'manques'} onClick={() => choisir('manques')}>
          {!c.bureau && manquesCompte > 0 ? `Manqués · ${manquesCompte}` : 'Manqués'}
        </button>
        <button role="tab" aria-selected={filtre === 'vocaux'} onClick={() => choisir('vocaux')}>
          {c.bureau ? 'Vocaux' : 'Messages vocaux'}
        </button>
      </div>
      {total > 0 ? (
        <section class="maintenant" aria-label="Maintenant">
          <h3>
            Maintenant <span>{total} à traiter</span>
          </h3>
          <div class="tuiles">
            {aTraiter.length ? <span class="tuile">{c.bureau ? `${aTraiter.length} manqué` : `${aTraiter.length} ${aTraiter.length > 1 ? 'manqués' : 'manqué'}`}</span> : null}
            {vocauxAEcouter ? (
              <span class="tuile">{c.bureau || vocauxAEcouter === 1 ? `${vocauxAEcouter} vocal à écouter` : `${vocauxAEcouter} vocaux à écouter`}</span>
            ) : null}
          </div>
          {!c.bureau && aTraiter[0] ? (
            <div class="dernier-manque">
              <span>
                {(aTraiter[0].nom ?? ligneAffichee(aTraiter[0], false, maintenant).titre) + ` · manqué à ${heureMinute(new Date(aTraiter[0].debut))}`}
              </span>
              <button class="bouton vert" onClick={() => rappeler(c, aTraiter[0])}>
                Rappeler
              </button>
            </div>
          ) : null}
        </section>
      ) : null}
      {c.bureau && courant && courant.phase !== 'sonne' ? (
        <button class="ligne en-cours" onClick={() => c.ouvrir('appel', { id: courant.id })}>
          <span class="surtitre">En cours</span>
          <span class="titre-ligne">{nomAffiche(courant, annuaire)}</span>
          <span class="detail-ligne">{sousLigne(courant, annuaire).replace('Client Dorsaline', 'Client')}</span>
        </button>
      ) : null}
      {h.historique && groupes.length === 0 ? (
        filtre === 'manques' ? (
          <div class="etat-vide">
            <p class="titre-vide">Aucun appel manqué</p>
            <p>Vous avez répondu à tout le monde.</p>
          </div>
        ) : filtre === 'vocaux' ? (
          <div class="etat-vide">
            <p class="titre-vide">Aucun message vocal</p>
            <p>Les messages laissés sur votre poste apparaîtront ici, transcrits.</p>
          </div>
        ) : (
          <div class="etat-vide">
            <p class="titre-vide">Aucun appel pour l'instant</p>
            <p>Vos appels reçus, émis et manqués apparaîtront ici.</p>
            <button class="bouton" onClick={() => c.ouvrir('clavier', {}, { feuille: !c.bureau })}>
              Composer un numéro
            </button>
          </div>
        )
      ) : (
        <ul class="lignes-appels">
          {groupes.map((g) => {
            const tete = g.lignes[0];
            if (g.lignes.length === 1)
              return <LigneAppel key={tete.id} glisser={!c.bureau} l={tete} rappel={() => rappeler(c, tete.source)} ouvrir={() => ouvrirRecherche(tete.titre)} />;
            const ouvert = deplies.has(tete.id);
            return [
              <LigneAppel
                key={tete.id}
                glisser={!c.bureau}
                l={tete}
                titre={g.titre}
                rappel={() => rappeler(c, tete.source)}
                ouvrir={() => setDeplies((s) => new Set(ouvert ? [...s].filter((x) => x !== tete.id) : [...s, tete.id]))}
              />,
              ...(ouvert ? g.lignes.map((l) => <LigneAppel key={`${tete.id}:${l.id}`} glisser={!c.bureau} l={l} titre={l.heure} rappel={() => rappeler(c, l.source)} ouvrir={() => ouvrirRecherche(l.titre)} />) : []),
            ];
          })}
        </ul>
      )}
      <div ref={fin} class="fin-liste" />
    </div>
  );
}
