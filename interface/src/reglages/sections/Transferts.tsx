// Transfers: the firm's list of recipients, and the ones typed on this station.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { ListeRetirable, Message, useCommande, useModifier, valeurInput } from '../commun';
import { ajouterDestinataire, annuaireTransfert } from '../reglages';
import { Champ, objet, texte } from './champs';

export function Transferts() {
  const c = useCoquille();
  const i = c.instantane;
  const cabinet = (Array.isArray(objet(i.annuaire).destinataires) ? (objet(i.annuaire).destinataires as unknown[]) : []).map(objet);
  const liste = annuaireTransfert(i);
  const { modifier, retour, setRetour } = useModifier();
  const actualiser = useCommande();
  const [nom, setNom] = useState('');
  const [numero, setNumero] = useState('');
  const [genre, setGenre] = useState<'conseiller' | 'agence'>('conseiller');
  return (
    <>
      <section class="carte-reglage" aria-label="Depuis le cabinet">
        <h3>Depuis le cabinet</h3>
        <p class="aide">La liste vient du cabinet (postes, contacts et agences déclarés dans sa console).</p>
        <ul>
          {cabinet.map((d) => (
            <li key={texte(d.numero)} class="ligne-annuaire">
              <span>{texte(d.nom)}</span> <span class="detail-ligne">{texte(d.numero)}</span>
            </li>
          ))}
        </ul>
        <button class="lien" onClick={() => actualiser.lancer('rafraichir_annuaire')}>
          Actualiser
        </button>
        <Message retour={actualiser.retour} />
      </section>
      <section class="carte-reglage" aria-label="Saisis sur ce poste">
        <h3>Saisis sur ce poste</h3>
        <ListeRetirable
          elements={liste}
          cle={(d, k) => `${d.numero}-${k}`}
          classe="ligne-annuaire"
          ligne={(d) => (
            <>
              <span>{d.nom}</span> <span class="detail-ligne">{d.numero}</span>
            </>
          )}
          libelle={(d) => `Retirer ${d.nom}`}
          retirer={(k) => modifier({ annuaireTransfert: liste.filter((_, j) => j !== k) })}
        />
        <form
          class="formulaire-reglage"
          aria-label="Ajouter un destinataire"
          onSubmit={async (e) => {
            e.preventDefault();
            const nouvelle = ajouterDestinataire(liste, cabinet, { nom, numero, genre });
            if (typeof nouvelle === 'string') return setRetour({ texte: nouvelle, ton: 'rouge' });
            const r = await modifier({ annuaireTransfert: nouvelle });
            if (r.ok) {
              setNom('');
              setNumero('');
            }
          }}
        >
          <h3>Ajouter un destinataire</h3>
          <Champ libelle="Nom">
            <input value={nom} placeholder="Mme Le Goff, Agence Sud…" onInput={(e) => setNom(valeurInput(e))} />
          </Champ>
          <Champ libelle="Poste ou numéro">
            <input value={numero} placeholder="12 ou 0262 00 00 10" onInput={(e) => setNumero(valeurInput(e))} />
          </Champ>
          <Champ libelle="C’est">
            <select value={genre} onChange={(e) => setGenre(valeurInput(e) as 'conseiller' | 'agence')}>
              <option value="conseiller">Un conseiller</option>
              <option value="agence">Une agence</option>
            </select>
          </Champ>
          <button type="submit" class="bouton principal">
            Ajouter
          </button>
        </form>
        <Message retour={retour} />
      </section>
    </>
  );
}
