// The moderation notices of the account, and the appeal of a decision.
import { useEffect, useState } from 'preact/hooks';
import { dateCourte } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { Entete, Refus } from '../commun/champs';
import { useRequete } from './requete';
import { Avis } from '../commun/annonces';

interface Avis {
  id: string;
  genre: string;
  motif?: string | null;
  date?: string | null;
  nouveau?: boolean;
}

const titres: Record<string, string> = { ferme: 'Compte fermé', suspendu: 'Compte suspendu', limite: 'Compte limité' };

/** An appeal's explanation: 10 to 2,000 characters once trimmed. */
export function explicationValable(t: string): boolean {
  const n = Array.from(t.trim()).length;
  return n >= 10 && n <= 2000;
}

function UnAvis({ avis }: { avis: Avis }) {
  const requete = useRequete();
  const [ouvert, setOuvert] = useState(false);
  const [texte, setTexte] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [envoye, setEnvoye] = useState(false);

  const contester = async () => {
    if (!explicationValable(texte)) return setRefus('Expliquez en 10 à 2 000 caractères.');
    if (!identifiantSur(avis.id)) return setRefus('Le service ne répond pas.');
    const r = await requete('POST', '/comptes/v2/moderation/recours', { avis: avis.id, explication: texte.trim() }, 'moderation');
    if (r.etat !== 'ok') {
      if (r.etat === 'refus' && r.statut === 409) return setRefus('Un recours a déjà été déposé pour cette décision.');
      return setRefus(r.etat === 'indisponible' ? "Le recours n'est pas encore disponible sur votre service." : r.message);
    }
    setRefus(null);
    setEnvoye(true);
  };

  return (
    <li class="champ-acces avis-moderation" aria-label={titres[avis.genre] ?? avis.genre}>
      <h3>{titres[avis.genre] ?? avis.genre}</h3>
      {avis.motif ? <p>{avis.motif}</p> : null}
      <p class="aide-acces">{`Décidé par l'équipe de modération de Tarvenn${avis.date ? ` · ${dateCourte(avis.date)}` : ''}`}</p>
      {envoye ? (
        <Avis texte="Recours envoyé" role="status" />
      ) : ouvert ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void contester();
          }}
        >
          <label>
            Votre explication
            <textarea rows={4} maxLength={2000} value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
          </label>
          <Refus texte={refus} />
          <button class="bouton" type="submit">
            Envoyer le recours
          </button>
        </form>
      ) : (
        <button class="lien" onClick={() => setOuvert(true)}>
          Contester la décision
        </button>
      )}
    </li>
  );
}

export function AvisModeration() {
  const c = useCoquille();
  const requete = useRequete();
  const [avis, setAvis] = useState<Avis[] | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  useEffect(() => {
    void requete<{ avis?: Avis[] }>('GET', '/comptes/v2/moderation/avis', undefined, 'moderation').then((r) => {
      if (r.etat === 'ok') setAvis((r.v?.avis ?? []).filter((a) => a && typeof a.id === 'string'));
      else setRefus(r.etat === 'indisponible' ? null : r.message);
    });
  }, []);
  const nouveaux = (avis ?? []).filter((a) => a.nouveau === true).length;
  return (
    <PorteFonction fonction="moderation" quoi="Les avis de modération" accord="mp" titre="Avis de modération">
      <div class="ecran-acces">
        <Entete titre="Avis de modération" retour={c.retour} />
        {avis ? <p class="aide-acces">{`${nouveaux} nouveau${nouveaux > 1 ? 'x' : ''} · ${avis.length} au total`}</p> : null}
        <Refus texte={refus} />
        <ul class="liste-avis">
          {(avis ?? []).map((a) => (
            <UnAvis key={a.id} avis={a} />
          ))}
        </ul>
      </div>
    </PorteFonction>
  );
}
