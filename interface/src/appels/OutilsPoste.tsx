// The station's tools reached from the calls tab's options: the parked calls (read again every 5 s while
// shown), the status menu, the shared-station keypad, the do-not-disturb pause and clearing the history.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import { geste } from './geste';
import { demandeStandard } from './OutilsAppel';
import { Avis } from '../commun/annonces';

type Objet = Record<string, unknown>;

export const minutesNePasDeranger = 30;
const periodeMs = 5000;

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

interface Place {
  place: number;
  etablissement: string;
  libelle: string;
  appelant: string | null;
}

function lirePlaces(corps: unknown): Place[] {
  const l = corps && typeof corps === 'object' ? (corps as { places?: unknown }).places : null;
  if (!Array.isArray(l)) return [];
  return l.flatMap((x) => {
    const p = (x ?? {}) as Objet;
    if (typeof p.place !== 'number') return [];
    return [{ place: p.place, etablissement: texte(p.etablissement), libelle: texte(p.libelle) || `Place ${p.place}`, appelant: typeof p.appelant === 'string' ? p.appelant : null }];
  });
}

function Fermer() {
  const c = useCoquille();
  return (
    <button class="lien" onClick={() => c.feuille(null)}>
      Fermer
    </button>
  );
}

/** The parked calls of the switch; any station takes one back. */
export function PlacesParcage() {
  const c = useCoquille();
  const [places, setPlaces] = useState<Place[] | null>(null);
  useEffect(() => {
    let actif = true;
    let premiere = true;
    const lire = async () => {
      // A failed reading is shown once; the next round tries again.
      const corps = premiere ? await demandeStandard(c, 'parcage', {}, 'places') : await c.executerSilencieux('parcage', {}).then((r) => (r.statut >= 200 && r.statut < 300 ? r.corps : null), () => null);
      premiere = false;
      if (actif && corps) setPlaces(lirePlaces(corps));
    };
    lire();
    const minuteur = setInterval(lire, periodeMs);
    return () => {
      actif = false;
      clearInterval(minuteur);
    };
  }, []);
  const reprendre = async (p: Place) => {
    const r = await geste(c.message, 'reprendre_place', { place: p.place, etablissement: p.etablissement || null, nom: p.appelant });
    if (r.ok) c.feuille(null);
  };
  return (
    <div class="outil-poste" role="group" aria-label="Appels parqués">
      <h3>Appels parqués</h3>
      {places === null ? null : places.length === 0 ? (
        <p class="vide-liste">Aucun appel parqué.</p>
      ) : (
        <ul>
          {places.map((p) => (
            <li key={`${p.etablissement}:${p.place}`}>
              <span>{p.appelant ? `${p.libelle} · ${p.appelant}` : p.libelle}</span>
              <button class="bouton vert" onClick={() => reprendre(p)}>
                Reprendre
              </button>
            </li>
          ))}
        </ul>
      )}
      <Fermer />
    </div>
  );
}

interface Statut {
  code: string;
  libelle: string;
}

/** The status menu: the board is read again on opening, then every 5 s until it names this station. */
export function MenuStatut() {
  const c = useCoquille();
  const monPoste = c.instantane.poste?.occupant?.poste;
  const [statuts, setStatuts] = useState<Statut[]>([]);
  const [actuel, setActuel] = useState<string | null>(null);
  const [note, setNote] = useState('');
  const nomme = useRef(false);
  useEffect(() => {
    let actif = true;
    const lire = async () => {
      if (nomme.current) return;
      await c.executerSilencieux('relire_presence', {}).catch(() => {});
      const vue = await c.executerSilencieux('messagerie', {}).catch(() => null);
      const presence = (vue?.presence ?? null) as { moi?: Objet | null; statuts?: unknown } | null;
      if (!actif || !presence) return;
      setStatuts(Array.isArray(presence.statuts) ? (presence.statuts as Objet[]).map((s) => ({ code: texte(s.code), libelle: texte(s.libelle) || texte(s.code) })).filter((s) => s.code) : []);
      if (presence.moi && presence.moi.poste === monPoste) {
        nomme.current = true;
        setActuel(texte(presence.moi.statut) || null);
      }
    };
    lire();
    const minuteur = setInterval(lire, periodeMs);
    return () => {
      actif = false;
      clearInterval(minuteur);
    };
  }, [monPoste]);
  const choisir = async (s: Statut) => {
    const r = await geste(c.message, 'regler_statut', { statut: s.code, note: s.code === 'disponible' || !note.trim() ? null : note.trim(), jusqua: null });
    if (r.ok) {
      setActuel(s.code);
      c.message(`Statut : ${s.libelle}.`);
    }
  };
  return (
    <div class="outil-poste" role="group" aria-label="Mon statut">
      <h3>Mon statut</h3>
      {statuts.length === 0 ? <p class="vide-liste">Statuts en cours de lecture…</p> : null}
      <ul>
        {statuts.map((s) => (
          <li key={s.code}>
            <button class="ligne" aria-pressed={actuel === s.code ? 'true' : 'false'} onClick={() => choisir(s)}>
              {s.libelle}
            </button>
          </li>
        ))}
      </ul>
      <label class="champ">
        <span>Note</span>
        <input value={note} maxLength={120} onInput={(e) => setNote((e.target as HTMLInputElement).value)} />
      </label>
      <Fermer />
    </div>
  );
}

interface Membre {
  id: string;
  nom: string;
  codeRegle: boolean;
}

/** The shared station's keypad: a member picks their name and types their 4-digit code; the refusal
 * shows on the keypad. */
export function ClavierOccupant() {
  const c = useCoquille();
  const [membres, setMembres] = useState<Membre[] | null>(null);
  const [occupant, setOccupant] = useState<string | null>(null);
  const [membre, setMembre] = useState('');
  const [code, setCode] = useState('');
  const [erreur, setErreur] = useState<string | null>(null);
  const lire = () =>
    c
      .executerSilencieux('occupants', {})
      .then((r) => {
        const l = Array.isArray(r?.membres) ? r.membres : [];
        setMembres(l.map((m) => ({ id: texte(m.id), nom: texte(m.nom), codeRegle: m.codeRegle === true })).filter((m) => m.id));
        const o = r?.occupant;
        setOccupant(o && typeof o.nom === 'string' ? o.nom : null);
      })
      .catch((e) => setErreur(texteErreur(e) || 'Les occupants du poste ne se lisent pas.'));
  useEffect(() => {
    lire();
  }, []);
  const identifier = async (e: Event) => {
    e.preventDefault();
    setErreur(null);
    try {
      const nom = await c.executerSilencieux('identifier_occupant', { membre, code });
      setCode('');
      c.message(`Bonjour ${typeof nom === 'string' ? nom : ''}`.trim() + '.');
      c.feuille(null);
    } catch (x) {
      setCode('');
      setErreur(texteErreur(x) || "L'identification n'a pas abouti.");
    }
  };
  const changer = async () => {
    setErreur(null);
    try {
      await c.executerSilencieux('changer_occupant', {});
      setOccupant(null);
      lire();
    } catch (x) {
      setErreur(texteErreur(x) || "L'occupant n'a pas changé.");
    }
  };
  return (
    <div class="outil-poste" role="group" aria-label="Poste partagé">
      <h3>Poste partagé</h3>
      {occupant ? (
        <>
          <p>{`Occupé par ${occupant}`}</p>
          <button class="bouton" onClick={changer}>
            Changer d'occupant
          </button>
        </>
      ) : (
        <form onSubmit={identifier}>
          <label class="champ">
            <span>Votre nom</span>
            <select value={membre} onChange={(e) => setMembre((e.target as HTMLSelectElement).value)}>
              <option value="">Choisir…</option>
              {(membres ?? []).map((m) => (
                <option key={m.id} value={m.id}>
                  {m.nom}
                </option>
              ))}
            </select>
          </label>
          <label class="champ">
            <span>Code</span>
            <input type="password" name="code" inputMode="numeric" autoComplete="off" maxLength={4} value={code} onInput={(e) => setCode((e.target as HTMLInputElement).value.replace(/\D/g, ''))} />
          </label>
          <button class="bouton vert" type="submit">
            M'identifier
          </button>
        </form>
      )}
      {erreur ? (
        <Avis texte={erreur} role="alert" classe="erreur-formulaire" />
      ) : null}
      <Fermer />
    </div>
  );
}

/** The options sheet's station lines. */
export function OptionsPoste({ fermer }: { fermer: () => void }) {
  const c = useCoquille();
  const [effacer, setEffacer] = useState(false);
  const npd = c.instantane.ne_pas_deranger === true;
  const partage = c.instantane.poste?.occupant?.partage === true;
  const standard = c.instantane.standard?.configure === true;
  const feuille = (cle: string, rendu: () => preact.JSX.Element) => {
    fermer();
    c.feuille({ cle, rendu });
  };
  return (
    <>
      <button
        class="ligne"
        aria-pressed={npd ? 'true' : 'false'}
        onClick={async () => {
          const r = await geste(c.message, 'ne_pas_deranger', npd ? { actif: false } : { actif: true, minutes: minutesNePasDeranger });
          if (r.ok) fermer();
        }}
      >
        {npd ? 'Reprendre les appels' : `Ne pas déranger (${minutesNePasDeranger} min)`}
      </button>
      {standard ? (
        <>
          <button class="ligne" onClick={() => feuille('statut', () => <MenuStatut />)}>
            Mon statut
          </button>
          <button class="ligne" onClick={() => feuille('parcage', () => <PlacesParcage />)}>
            Appels parqués
          </button>
        </>
      ) : null}
      {partage ? (
        <button class="ligne" onClick={() => feuille('occupant', () => <ClavierOccupant />)}>
          Poste partagé
        </button>
      ) : null}
      {effacer ? (
        <div class="rangee" role="group" aria-label="Effacer l'historique">
          <span>Effacer tout l'historique des appels ?</span>
          <button
            class="bouton rouge"
            onClick={async () => {
              const r = await geste(c.message, 'effacer_historique', {});
              setEffacer(false);
              if (r.ok) {
                c.message('Historique effacé.');
                fermer();
              }
            }}
          >
            Effacer
          </button>
          <button class="lien" onClick={() => setEffacer(false)}>
            Annuler
          </button>
        </div>
      ) : (
        <button class="ligne" onClick={() => setEffacer(true)}>
          Effacer l'historique
        </button>
      )}
    </>
  );
}
