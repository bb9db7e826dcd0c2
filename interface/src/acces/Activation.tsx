// The business activation of the assistant: the company found by its SIREN, the request, and its follow-up.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { Entete, Refus } from '../commun/champs';
import { useRequete } from './requete';
import { Avis } from '../commun/annonces';

interface Entreprise {
  siren: string;
  nom: string;
  adresse?: string | null;
  ferme?: boolean;
}

/** A SIREN as typed: nine digits once spaces are dropped, or null. */
export function lireSiren(texte: string): string | null {
  const s = texte.replace(/[\s.]/g, '');
  return /^\d{9}$/.test(s) ? s : null;
}

export function Activation() {
  const c = useCoquille();
  const requete = useRequete();
  const [siren, setSiren] = useState('');
  const [entreprise, setEntreprise] = useState<Entreprise | null>(null);
  const [nom, setNom] = useState('');
  const [adresse, setAdresse] = useState('');
  const [refus, setRefus] = useState<string | null>(null);

  const chercher = async () => {
    const s = lireSiren(siren);
    if (!s) return setRefus('Un SIREN compte 9 chiffres.');
    const r = await requete<Entreprise>('GET', `/api/v1/app/entreprise/${s}`, undefined, 'activation');
    if (r.etat !== 'ok') {
      setEntreprise(null);
      if (r.etat === 'refus' && r.statut === 404) return setRefus('Aucune entreprise ne porte ce SIREN.');
      return setRefus(r.etat === 'indisponible' ? "L'activation n'est pas encore disponible sur votre service." : r.message);
    }
    if (r.v?.ferme === true) {
      setEntreprise(null);
      return setRefus("Cette entreprise est fermée à l'annuaire");
    }
    setRefus(null);
    setEntreprise(r.v);
    setNom(r.v?.nom ?? '');
    setAdresse(r.v?.adresse ?? '');
  };

  const envoyer = async () => {
    if (!entreprise) return;
    const r = await requete('POST', '/api/v1/app/activation', { siren: entreprise.siren, nom: nom.trim(), adresse: adresse.trim() }, 'activation');
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? "L'activation n'est pas encore disponible sur votre service." : r.message);
    setRefus(null);
    c.ouvrir('suiviActivation');
  };

  return (
    <PorteFonction fonction="activation" quoi="L'activation pour une entreprise" titre="Activer pour mon entreprise">
      <div class="ecran-acces">
        <Entete titre="Activer pour mon entreprise" retour={c.retour} />
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void (entreprise ? envoyer() : chercher());
          }}
        >
          <label>
            SIREN
            <input inputMode="numeric" value={siren} onInput={(e) => (setSiren((e.target as HTMLInputElement).value), setEntreprise(null))} />
          </label>
          {entreprise ? (
            <>
              <p class="aide-acces">Pré-rempli d'après votre SIREN</p>
              <label>
                Raison sociale
                <input value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
              </label>
              <label>
                Adresse
                <input value={adresse} onInput={(e) => setAdresse((e.target as HTMLInputElement).value)} />
              </label>
            </>
          ) : null}
          <Refus texte={refus} />
          <button class="bouton vert" type="submit">
            {entreprise ? 'Envoyer la demande' : 'Chercher'}
          </button>
        </form>
      </div>
    </PorteFonction>
  );
}

export function SuiviActivation() {
  const c = useCoquille();
  const requete = useRequete();
  const [demande, setDemande] = useState<{ statut?: string; entreprise?: string } | null>(null);
  const [texte, setTexte] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);

  useEffect(() => {
    void requete<{ statut?: string; entreprise?: string }>('GET', '/api/v1/app/activation', undefined, 'activation').then((r) => {
      if (r.etat === 'ok') setDemande(r.v ?? {});
      else setRefus(r.etat === 'indisponible' ? "L'activation n'est pas encore disponible sur votre service." : r.message);
    });
  }, []);

  const annuler = async () => {
    const r = await requete('POST', '/api/v1/app/activation/annuler', {}, 'activation');
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? "L'activation n'est pas encore disponible sur votre service." : r.message);
    setRefus(null);
    setDemande(null);
    setTexte('Demande annulée.');
  };

  return (
    <PorteFonction fonction="activation" quoi="L'activation pour une entreprise" titre="Suivi de votre demande">
      <div class="ecran-acces">
        <Entete titre="Suivi de votre demande" retour={c.retour} />
        {texte ? <Avis texte={texte} role="status" /> : null}
        {demande ? (
          <>
            <p>{[demande.entreprise, demande.statut === 'en_cours' ? "En cours d'examen" : demande.statut].filter(Boolean).join(' · ')}</p>
            <button class="bouton" onClick={() => void annuler()}>
              Annuler la demande
            </button>
          </>
        ) : null}
        <Refus texte={refus} />
      </div>
    </PorteFonction>
  );
}
