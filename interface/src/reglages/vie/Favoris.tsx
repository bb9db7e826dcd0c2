// Starred messages: the messages marked with a star, each opening its conversation.
import { useEffect, useState } from 'preact/hooks';
import { PorteFonction } from '../../contexte/PorteFonction';
import { useCoquille } from '../../contexte/contexte';
import { requeteV2 } from '../../services/requetes';
import { Entete, Message, type Retour } from '../commun';
import { neutre, rouge } from './commun';

interface Favori {
  id: string;
  conversation: string;
  titre: string;
  extrait: string;
}

export function Favoris() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [liste, setListe] = useState<Favori[] | null>(null);
  const [retour, setRetour] = useState<Retour | null>(null);
  useEffect(() => {
    requeteV2<{ messages?: Favori[] }>(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/favoris`, { fonction: 'favoris' }).then((r) => {
      if (r.etat === 'ok') setListe(Array.isArray(r.v?.messages) ? r.v.messages.filter((m) => m && typeof m.id === 'string') : []);
      else {
        setListe([]);
        if (r.etat !== 'indisponible') setRetour(rouge(r.message));
      }
    });
  }, [base]);
  const retirer = async (m: Favori) => {
    const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/messages/favori`, { corps: { message: m.id, actif: false }, fonction: 'favoris' });
    if (r.etat === 'ok') {
      setListe((l) => (l ?? []).filter((x) => x.id !== m.id));
      setRetour(neutre('Retiré des favoris.'));
    } else setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
  };
  return (
    <PorteFonction fonction="favoris" quoi="La liste des favoris" titre="Messages marqués d'une étoile">
      <div class="reglages">
        <Entete titre="Messages marqués d'une étoile" />
        <button class="ligne rangee-reglage" onClick={() => c.ouvrir('notesAMoi')}>
          <span class="titre-ligne">Notes à moi-même</span>{' '}
          <span class="detail-ligne">Un fil pour vous seule, sur vos appareils</span>
        </button>
        {liste && !liste.length ? <p>Aucun favori. Appui long sur un message, puis « Favori ».</p> : null}
        <ul>
          {(liste ?? []).map((m) => (
            <li key={m.id} class="ligne-annuaire">
              <button class="ligne" aria-label={`Ouvrir le message de ${m.titre}`} onClick={() => c.ouvrir('fil', { cle: m.conversation, message: m.id })}>
                <span class="titre-ligne">{m.titre}</span> <span class="detail-ligne">{m.extrait}</span>
              </button>
              <button class="lien" onClick={() => retirer(m)}>
                Retirer des favoris
              </button>
            </li>
          ))}
        </ul>
        <Message retour={retour} />
      </div>
    </PorteFonction>
  );
}
