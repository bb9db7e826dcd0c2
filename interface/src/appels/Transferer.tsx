// The transfer and invitation screens: choose a colleague, station or agency of the call's firm, then
// transfer at once, present the call first, or invite into the call. A call in progress is held while
// the screen is open and resumed when it is left without transferring; presented first, it stays held while
// the colleague is called (the core starts the consultation from a held call as from a live one).
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import type { DestinataireInstantane } from '../pont/instantane';
import type { NomCommande } from '../pont/types';
import { nomAffiche } from './appel';
import { normaliser } from '../commun/format';
import { geste } from './geste';
import { focaliserEcranAppel } from './focusEcranAppel';
import { Titre } from '../commun/titre';

type Destinataire = DestinataireInstantane;

function titreGroupe(d: Destinataire): string {
  if (d.genre === 'agence') return 'Agences';
  const g = d.groupe ?? '';
  const a = d.agence ?? '';
  if (g && a) return g.includes(a) ? g : a.includes(g) ? a : `${g} · ${a}`;
  return g || a || 'Postes du cabinet';
}

export function Transferer({ id, mode }: { id: string; mode: 'transferer' | 'inviter' }) {
  const c = useCoquille();
  const a = (c.instantane.appels ?? []).find((x) => x.id === id);
  const [recherche, setRecherche] = useState('');
  const [choix, setChoix] = useState<Destinataire | null>(null);
  const tenu = useRef(false);
  const fini = useRef(false);

  // Opening the transfer screen on a call in progress holds it; leaving without transferring resumes it.
  useEffect(() => {
    if (mode === 'transferer' && a?.phase === 'en_cours') {
      tenu.current = true;
      c.executerSilencieux('attente', { id, active: true }).catch(() => {});
    }
    return () => {
      if (tenu.current && !fini.current) c.executerSilencieux('attente', { id, active: false }).catch(() => {});
    };
  }, []);

  if (!a) return null;
  const annuaire = c.instantane.annuaire;
  const nom = nomAffiche(a, annuaire as Parameters<typeof nomAffiche>[1]);
  const monPoste = c.instantane.poste?.occupant?.poste ?? null;
  const q = recherche.trim();
  const chiffres = /^\d+$/.test(q.replace(/\s/g, ''));
  const liste = (annuaire?.destinataires ?? []).filter(
    (d) =>
      d.numero !== monPoste &&
      d.numero !== a.numero &&
      (!a.organisation || !d.organisation || d.organisation === a.organisation) &&
      (!q || (chiffres ? d.numero.includes(q.replace(/\s/g, '')) : normaliser(d.nom).includes(normaliser(q)))),
  );
  const groupes = new Map<string, Destinataire[]>();
  for (const d of liste) groupes.set(titreGroupe(d), [...(groupes.get(titreGroupe(d)) ?? []), d]);
  const joignables = (annuaire?.destinataires ?? []).some((d) => d.joignable !== false);

  const terminer = async (nomCommande: NomCommande, texte: string) => {
    if (!choix) return;
    fini.current = true;
    const r = await geste(c.message, nomCommande, { id, cible: choix.numero }, texte);
    if (!r.ok) {
      fini.current = false;
      return;
    }
    c.retour();
    // The keyboard follows the call: the one just placed to present or invite, else this one, whose screen
    // says how its transfer goes.
    focaliserEcranAppel(typeof r.v === 'string' ? r.v : id);
  };

  const enAttente = a.phase === 'attente' || tenu.current;
  return (
    <div class="ecran-transfert">
      <header class="entete">
        <button class="lien" onClick={c.retour}>
          Retour
        </button>
        <div>
          <Titre>{mode === 'inviter' ? "Ajouter à l'appel" : "Transférer l'appel"}</Titre>
          <p class="sous-titre">{mode === 'inviter' ? `${nom} · conférence à trois` : enAttente ? `${nom} · en attente pour vous` : `${nom} · en ligne avec vous`}</p>
        </div>
      </header>
      <input
        type="search"
        autoFocus
        aria-label="Collègue, poste ou numéro"
        placeholder="Collègue, poste ou numéro"
        value={recherche}
        onInput={(e) => setRecherche((e.target as HTMLInputElement).value)}
      />
      {liste.length === 0 ? (
        <p class="vide-liste">{joignables ? 'Aucun collègue ne correspond.' : 'Aucun collègue joignable depuis ce poste.'}</p>
      ) : (
        [...groupes.entries()].map(([titre, ds]) => (
          <section key={titre} aria-label={titre}>
            <h3>{titre}</h3>
            <ul>
              {ds.map((d) => (
                <li key={d.numero}>
                  <button
                    class={`ligne collegue ${d.joignable === false ? 'terne' : ''} ${choix?.numero === d.numero ? 'choisi' : ''}`}
                    aria-pressed={choix?.numero === d.numero ? 'true' : 'false'}
                    onClick={() => setChoix(d)}
                  >
                    <span class={`point ${d.joignable === false ? 'absent' : 'dispo'}`} aria-hidden="true" />
                    <span class="titre-ligne">{d.nom}</span>
                    <span class="detail-ligne">{[`Poste ${d.numero}`, d.statut].filter(Boolean).join(' · ')}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ))
      )}
      <div class="rangee">
        {mode === 'inviter' ? (
          <button class="bouton vert" disabled={!choix} onClick={() => terminer('inviter', "L'invitation n'est pas partie.")}>
            Inviter dans l'appel
          </button>
        ) : (
          <>
            <button class="bouton" disabled={!choix} onClick={() => terminer('transfert_assiste_debut', "Le transfert n'a pas abouti.")}>
              Présenter d'abord
            </button>
            <button class="bouton vert" disabled={!choix} onClick={() => terminer('transfert_aveugle', "Le transfert n'a pas abouti.")}>
              Transférer
            </button>
          </>
        )}
      </div>
    </div>
  );
}
