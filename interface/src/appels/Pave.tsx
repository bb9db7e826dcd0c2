// The dial pad: always in the centre of the calls tab on desktop, a full-screen sheet on mobile; typed
// digits and letters, suggestions among colleagues, stations, contacts, history and clients, and calling.
import { demanderVisio } from '../visio/demandes';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { appelCourant } from '../contexte/appels';
import { grouperNumero } from '../commun/format';
import { geste } from './geste';
import { garderNumeroCompose, noterSaisiePave, saisieGardee, suivreSaisieGardee } from './numeroGarde';
import { backend } from '../pont/backend';
import { requeteV2 } from '../services/requetes';
import { contactsPermis } from '../commun/carnet';
import { ajouterSaisie, candidatsCarnet, candidatsInstantane, candidatsTelephone, chercher, contientLettre, filtrerCollage, fusionnerCandidats, lettresTouche, type Candidat, type Resultat } from './pave';
import { Icone } from '../contexte/Icone';
import { coquilleCouverte, prendreTouches } from '../contexte/focus';
import { lacherTouchesPave, lettrePave, reprendreTouchesPave, touchePave } from '../contexte/touchesPave';
import { useHistoriqueAppels } from './useHistorique';

const touches = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'];

function saisieEnCours(cible: EventTarget | null): boolean {
  const el = cible as HTMLElement | null;
  return !!el?.tagName && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

function NomMarque({ r }: { r: Resultat }) {
  const n = r.candidat.nom;
  if (r.debut < 0 || r.longueur === 0) return <>{n}</>;
  return (
    <>
      {n.slice(0, r.debut)}
      <mark>{n.slice(r.debut, r.debut + r.longueur)}</mark>
      {n.slice(r.debut + r.longueur)}
    </>
  );
}

function Suggestion({ r, appeler }: { r: Resultat; appeler: (numero: string) => void }) {
  const c = useCoquille();
  const s = r.candidat;
  const nom = s.nom;
  const filPossible = (s.genre === 'poste' && s.numero) || s.idHistorique || s.genre === 'carnet';
  const videoPossible = s.genre === 'poste' || (s.numero ? s.numero.replace(/\D/g, '').length >= 8 : false);
  return (
    <li class="suggestion">
      <span class="nom-suggestion">
        <NomMarque r={r} />
      </span>
      <span class="detail-ligne">{s.detail}</span>
      <button type="button" class="rond vert" aria-label={`Appeler ${nom}`} disabled={!s.numero} onClick={() => s.numero && appeler(s.numero)}>
        <Icone nom="appeler" />
      </button>
      <button
        type="button"
        class={`rond ${filPossible ? '' : 'terne'}`}
        aria-label={`Écrire à ${nom}`}
        title={filPossible ? undefined : 'Écrire : à un collègue, ou à un correspondant des Récents.'}
        onClick={() => {
          if (!filPossible) return c.message('Écrire : à un collègue, ou à un correspondant des Récents.');
          if (s.genre === 'carnet') c.ouvrir('premierMessage', { contact: { id: s.idCarnet ?? null, nom: s.nom, numero: s.numero } });
          else c.ouvrir('fil', { cle: s.idHistorique ? `appel:${s.idHistorique}` : `direct:poste:${s.numero}` });
        }}
      >
        <Icone nom="message" />
      </button>
      <button
        type="button"
        class={`rond ${videoPossible ? '' : 'terne'}`}
        aria-label={`Vidéo avec ${nom}`}
        title={videoPossible ? undefined : 'Vidéo : avec un collègue ou un client joignable par lien.'}
        onClick={() => {
          if (!videoPossible) return c.message('Vidéo : avec un collègue ou un client joignable par lien.');
          demanderVisio({ numero: s.numero ?? '', nom, organisation: null });
        }}
      >
        <Icone nom="video" />
      </button>
    </li>
  );
}

/** The address book (transport `poste` with the feature `carnet`) and the computer's contacts when shown
 * and allowed, read once per pad. */
function useCarnets(): Candidat[] {
  const c = useCoquille();
  const [carnet, setCarnet] = useState<Candidat[]>([]);
  const [telephone, setTelephone] = useState<Candidat[]>([]);
  const avecCarnet = c.transport === 'poste' && !!c.capacites?.fonctions.has('carnet');
  useEffect(() => {
    if (!avecCarnet) return;
    let actif = true;
    requeteV2(c.executerSilencieux, c.capacites, 'poste', 'GET', '/postes/v2/carnet', { fonction: 'carnet' }).then((r) => actif && r.etat === 'ok' && setCarnet(candidatsCarnet(r.v)));
    return () => {
      actif = false;
    };
  }, [avecCarnet]);
  useEffect(() => {
    let afficher = true;
    try {
      afficher = window.localStorage.getItem('tarvenn.v2.contactsTelephone.afficher') !== 'non';
    } catch {
      afficher = true;
    }
    if (!afficher) return;
    let actif = true;
    // The address book is read only once the authorisation allows it, as the contacts tab does.
    c.executerSilencieux('contacts_etat', {})
      .then((e) => (contactsPermis(e) ? c.executerSilencieux('contacts_telephone', {}) : null))
      .then(
        (r) => actif && r !== null && setTelephone(candidatsTelephone(r)),
        () => {},
      );
    return () => {
      actif = false;
    };
  }, []);
  return useMemo(() => [...carnet, ...telephone], [carnet, telephone]);
}

export function usePaveCandidats(texte: string): Resultat[] {
  const c = useCoquille();
  const [clients, setClients] = useState<Candidat[]>([]);
  const annuaire = c.instantane.annuaire;
  const contacts = c.instantane.poste?.contacts;
  const carnets = useCarnets();
  const historique = useHistoriqueAppels();
  useEffect(() => historique.utiliser(), [historique.utiliser]);
  const base = useMemo(() => fusionnerCandidats([...candidatsInstantane(annuaire, contacts, historique.lignes), ...carnets]), [annuaire, contacts, historique.lignes, carnets]);
  useEffect(() => {
    const q = texte.trim();
    if (q.length < 4) {
      setClients([]);
      return;
    }
    let actif = true;
    c.executer('rechercher_clients', { q }).then(
      (r) => actif && setClients((Array.isArray(r) ? r : []).filter((x) => x.nom).map((x) => ({ nom: String(x.nom), numero: x.numero ?? null, detail: x.agence ?? '', genre: 'client' as const }))),
      () => actif && setClients([]),
    );
    return () => {
      actif = false;
    };
  }, [texte]);
  return useMemo(() => (texte.trim() ? chercher([...base, ...clients], texte) : []), [base, clients, texte]);
}

export function Pave({ initial = '', feuille = false }: { initial?: string; feuille?: boolean }) {
  const c = useCoquille();
  // A number asked for opens the pad; else the number last dialled, while its call has not connected.
  const depart = initial || saisieGardee();
  const [texte, setTexteAffiche] = useState(depart);
  // What was typed, kept as each key arrives: a key followed at once by Enter, before the page has drawn it,
  // still belongs to the number dialled (the shown state may lag behind on a busy machine).
  const saisie = useRef(depart);
  const afficher = (v: string) => {
    saisie.current = v;
    setTexteAffiche(v);
  };
  const setTexte = (v: string | ((x: string) => string)) => {
    afficher(typeof v === 'function' ? v(saisie.current) : v);
    noterSaisiePave(saisie.current);
  };
  useEffect(() => suivreSaisieGardee(afficher), []);
  const [presse, setPresse] = useState<string | null>(null);
  const [tous, setTous] = useState(false);
  const appelOuvert = !!appelCourant(c.instantane.appels ?? []);
  const resultats = usePaveCandidats(texte);
  const tenue = useRef<ReturnType<typeof setTimeout> | null>(null);
  const plusPose = useRef(false);

  const ajouter = (t: string, lettres = true) => setTexte((x) => ajouterSaisie(x, t, lettres));
  const allumer = (t: string) => {
    setPresse(t);
    setTimeout(() => setPresse((p) => (p === t ? null : p)), 140);
  };
  // One call placed at a time: Enter pressed again while the call is being set up places no second call.
  const numerotation = useRef(false);
  const appeler = async (numero: string, tape = saisie.current) => {
    if (numerotation.current) return;
    numerotation.current = true;
    const r = await geste(c.message, 'appeler', { numero }, "L'appel n'a pas pu partir.").finally(() => {
      numerotation.current = false;
    });
    if (r.ok) {
      // What was dialled leaves the field once the call connects (keys typed while it was being set up stay);
      // a call that fails on the wire leaves it there for a retry.
      garderNumeroCompose(saisie.current, tape, r.v, (rappel) => backend().abonner(rappel));
      if (feuille) c.feuille(null);
    }
  };
  const composer = () => {
    const tape = saisie.current;
    const t = tape.trim();
    if (!t) return;
    if (contientLettre(t) && resultats[0]?.candidat.numero) appeler(resultats[0].candidat.numero, tape);
    else appeler(t, tape);
  };
  const composerRef = useRef(composer);
  composerRef.current = composer;

  // The desktop pad types from the keyboard when no field has the focus and no modifier is held; the keys
  // typed since it was asked for, kept by the shell while its screen loaded, come first. While it holds a
  // number it takes the page's keys: a call that starts ringing leaves the keyboard here (F6 reaches its
  // card); empty, it leaves them to the ringing call's card.
  const feuilleOuverte = useRef(!!c.nav.feuille);
  feuilleOuverte.current = !!c.nav.feuille;
  useLayoutEffect(() => {
    if (!c.bureau || feuille) return;
    const traiter = (t: string): boolean => {
      if (t === 'Backspace') setTexte((x) => x.slice(0, -1));
      else if (t === 'Enter') {
        // With nothing typed, Enter is not the pad's: it answers a ringing call.
        if (appelOuvert || !saisie.current.trim()) return false;
        composerRef.current();
      } else if (!lettrePave(t)) {
        ajouter(t);
        allumer(t);
      } else if (!appelOuvert) ajouter(t);
      else return false;
      return true;
    };
    const touche = (e: KeyboardEvent) => {
      if (c.nav.feuille) return;
      const t = touchePave(e);
      if (t !== null && traiter(t)) e.preventDefault();
    };
    for (const t of reprendreTouchesPave()) traiter(t);
    const retirer = prendreTouches(() => !feuilleOuverte.current && !coquilleCouverte() && saisie.current !== '');
    const coller = (e: ClipboardEvent) => {
      if (saisieEnCours(e.target)) return;
      const t = e.clipboardData?.getData('text') ?? '';
      if (!t) return;
      e.preventDefault();
      ajouter(filtrerCollage(t), false);
    };
    window.addEventListener('keydown', touche);
    window.addEventListener('paste', coller);
    return () => {
      lacherTouchesPave();
      retirer();
      window.removeEventListener('keydown', touche);
      window.removeEventListener('paste', coller);
    };
  }, [c.bureau, feuille, appelOuvert, c.nav.feuille]);

  // As a mobile sheet: closed by Escape or a downward swipe of more than 90 px begun in its top 160 px.
  const glisse = useRef<number | null>(null);
  useEffect(() => {
    if (!feuille) return;
    const f = (e: KeyboardEvent) => e.key === 'Escape' && c.feuille(null);
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, [feuille]);

  // The sheet of the narrow layout puts the keyboard in its number field, so the digits typed land there.
  const champ = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (feuille) champ.current?.focus();
  }, [feuille]);

  const montrees = resultats.slice(0, 2);
  return (
    <form
      class={`clavier ${feuille ? 'clavier-feuille' : ''}`}
      aria-label="Clavier"
      onPointerDown={(e) => {
        const haut = (e.currentTarget as HTMLElement).getBoundingClientRect().top;
        glisse.current = feuille && e.clientY - haut <= 160 ? e.clientY : null;
      }}
      onPointerUp={(e) => {
        if (glisse.current !== null && e.clientY - glisse.current > 90) c.feuille(null);
        glisse.current = null;
      }}
      onSubmit={(e) => {
        e.preventDefault();
        composer();
      }}
    >
      <label>
        <span class="lecteur-ecran">Numéro, poste ou nom</span>
        <input
          ref={champ}
          name="numero"
          autoComplete="off"
          placeholder="Numéro, poste ou nom"
          value={texte}
          onInput={(e) => {
            const el = e.target as HTMLInputElement;
            const propre = ajouterSaisie('', el.value, !(c.bureau && appelOuvert));
            el.value = propre;
            setTexte(propre);
          }}
          onPaste={(e) => {
            e.preventDefault();
            ajouter(filtrerCollage(e.clipboardData?.getData('text') ?? ''), false);
          }}
        />
      </label>
      <p class="numero-groupe" aria-live="polite">
        {texte && /^\d+$/.test(texte) ? grouperNumero(texte) : ''}
      </p>
      {montrees.length ? (
        <ul class="suggestions">
          {montrees.map((r) => (
            <Suggestion key={r.candidat.nom} r={r} appeler={appeler} />
          ))}
        </ul>
      ) : null}
      {resultats.length > 2 ? (
        <button type="button" class="lien" onClick={() => setTous(true)}>
          {`Voir les ${resultats.length} résultats`}
        </button>
      ) : null}
      {tous ? (
        <div class="feuille" role="dialog" aria-label="Résultats">
          <h3>Résultats</h3>
          <ul class="suggestions">
            {resultats.map((r) => (
              <Suggestion key={r.candidat.nom} r={r} appeler={appeler} />
            ))}
          </ul>
          <button type="button" class="lien" onClick={() => setTous(false)}>
            Fermer
          </button>
        </div>
      ) : null}
      <div class="touches">
        {touches.map((t) => (
          <button
            type="button"
            key={t}
            class={`touche ${presse === t ? 'pressee' : ''}`}
            onPointerDown={() => {
              allumer(t);
              if (t !== '0') return;
              plusPose.current = false;
              tenue.current = setTimeout(() => {
                plusPose.current = true;
                ajouter('+');
              }, 500);
            }}
            onPointerUp={() => tenue.current && clearTimeout(tenue.current)}
            onPointerLeave={() => tenue.current && clearTimeout(tenue.current)}
            onClick={() => {
              if (t === '0' && plusPose.current) {
                plusPose.current = false;
                return;
              }
              ajouter(t);
            }}
          >
            {/* Named by what it shows ("2 ABC"), the digit first. */}
            <span class="chiffre">{t}</span>{' '}
            <span class="lettres">
              {t === '0' ? '+' : lettresTouche(t)}
            </span>
          </button>
        ))}
      </div>
      <div class="rangee">
        <button type="button" class="lien" aria-label="Effacer" disabled={!texte} onClick={() => setTexte((x) => x.slice(0, -1))}>
          <Icone nom="effacer" taille={22} />
        </button>
        <button type="submit" class="bouton vert">
          Appeler
        </button>
      </div>
    </form>
  );
}

/** The small desktop pad over the directory's stations (shortcut, `composer` event, deep links). */
export function PetitClavier({ initial = '' }: { initial?: string }) {
  const c = useCoquille();
  const [texte, setTexte] = useState(initial.replace(/[^0-9*#+]/g, '').slice(0, 20));
  const postes = c.instantane.annuaire?.destinataires ?? [];
  const chiffres = texte.replace(/\D/g, '');
  const trouves = chiffres.length >= 4 ? postes.filter((p) => p.numero.includes(chiffres)).slice(0, 3) : [];
  const cible = trouves[0]?.numero ?? texte;
  useEffect(() => {
    const f = (e: KeyboardEvent) => e.key === 'Escape' && c.feuille(null);
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, []);
  const appeler = async () => {
    const r = await geste(c.message, 'appeler', { numero: cible }, "L'appel n'a pas pu partir.");
    if (r.ok) c.feuille(null);
  };
  return (
    <form
      class="petit-clavier"
      aria-label="Clavier"
      onSubmit={(e) => {
        e.preventDefault();
        if (chiffres.length >= 2) appeler();
      }}
    >
      <h3>Clavier</h3>
      <input
        name="numero"
        autoComplete="off"
        autoFocus
        value={texte}
        onInput={(e) => {
          const el = e.target as HTMLInputElement;
          const propre = el.value.replace(/[^0-9*#+]/g, '').slice(0, 20);
          el.value = propre;
          setTexte(propre);
        }}
      />
      <ul>
        {trouves.map((p) => (
          <li key={p.numero}>
            {p.nom} · {p.numero}
          </li>
        ))}
      </ul>
      <div class="rangee">
        <button type="submit" class="bouton vert" disabled={chiffres.length < 2}>
          Appeler
        </button>
        <button type="button" class="bouton" disabled={!trouves[0]} onClick={() => trouves[0] && c.ouvrir('fil', { cle: `direct:poste:${trouves[0].numero}` })}>
          Écrire
        </button>
        <button type="button" class="bouton" disabled={chiffres.length < 2} onClick={() => demanderVisio({ numero: cible, nom: trouves[0]?.nom ?? cible, organisation: null })}>
          Vidéo
        </button>
      </div>
    </form>
  );
}
