// Outgoing calls: the sending account of another operator, and the firm's line presented to the called party.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { Message, useCommande, useModifier, valeurInput } from '../commun';
import { standardConfigure } from '../reglages';
import { Champ, objet, reglages, texte } from './champs';

const motsInscription: Record<string, string> = {
  non_configure: 'Non configuré',
  demarrage: 'Démarrage…',
  inscription: 'Inscription en cours…',
  inscrit: 'Inscrit',
  echec: 'Échec de l’inscription',
  moteur_absent: 'Moteur téléphonique absent',
};

export function Sortants() {
  const c = useCoquille();
  const i = c.instantane;
  const compte = objet(i.compteSip);
  const inscription = objet(i.inscription);
  const sortie = objet(objet(i.poste).sortie);
  const lignesSortie = Array.isArray(sortie.lignes) ? (sortie.lignes as unknown[]).map(objet) : [];
  const choisie = texte(reglages(i).ligneSortante) || texte(sortie.parDefaut);
  const presentee = lignesSortie.find((l) => l.etablissement === choisie) ?? lignesSortie[0];
  const avertissements = Array.isArray(objet(i.poste).avertissements) ? (objet(i.poste).avertissements as string[]) : [];
  const cmd = useCommande();
  const { modifier, retour } = useModifier();
  const [f, setF] = useState({ utilisateur: '', motDePasse: '', domaine: '', proxy: '', transport: 'udp' });
  const champ = (k: keyof typeof f) => (e: Event) => setF({ ...f, [k]: valeurInput(e) });
  return (
    <>
      <section class="carte-reglage" aria-label="Compte d’émission">
        <h3>Compte d’émission</h3>
        {compte.configure === true ? (
          <>
            <p class="titre-ligne">{texte(compte.identite) || texte(inscription.identite)}</p>
            <p>{motsInscription[texte(inscription.etat)] ?? texte(inscription.etat)}</p>
            {texte(inscription.detail) ? <p class="detail-ligne">{texte(inscription.detail)}</p> : null}
          </>
        ) : (
          <p>Aucun compte d’émission</p>
        )}
      </section>
      <form
        class="formulaire-reglage"
        aria-label="Compte d’émission d’un autre opérateur"
        onSubmit={async (e) => {
          e.preventDefault();
          await cmd.lancer(
            'enregistrer_compte_sip',
            { compte: { utilisateur: f.utilisateur, motDePasse: f.motDePasse, domaine: f.domaine, proxy: f.proxy, identifiantAuth: '', nomAffiche: '', transport: f.transport } },
            // The state above follows the registration; this line says only what the save did.
            'Compte enregistré dans le trousseau de session.',
          );
        }}
      >
        <Champ libelle="Utilisateur SIP">
          <input value={f.utilisateur} autocomplete="off" onInput={champ('utilisateur')} />
        </Champ>
        <Champ libelle="Domaine SIP">
          <input value={f.domaine} placeholder="sip.operateur.example" onInput={champ('domaine')} />
        </Champ>
        <Champ libelle="Mot de passe SIP">
          <input type="password" value={f.motDePasse} autocomplete="off" onInput={champ('motDePasse')} />
        </Champ>
        <Champ libelle="Proxy (facultatif)">
          <input value={f.proxy} onInput={champ('proxy')} />
        </Champ>
        <Champ libelle="Transport">
          <select value={f.transport} onChange={champ('transport')}>
            <option value="udp">UDP</option>
            <option value="tcp">TCP</option>
            <option value="tls">TLS</option>
          </select>
        </Champ>
        <div class="actions-reglage">
          <button type="submit" class="bouton principal" disabled={cmd.enCours}>
            Enregistrer le compte
          </button>
          {compte.configure === true ? (
            <button type="button" class="bouton" onClick={() => cmd.lancer('oublier_compte_sip', {}, 'Compte d’émission oublié sur ce poste.')}>
              Oublier le compte
            </button>
          ) : null}
        </div>
        <Message retour={cmd.retour} />
      </form>
      {standardConfigure(i) ? (
        <section class="carte-reglage" aria-label="Ligne du cabinet">
          <p>{texte(presentee?.numeroPresente) ? `Numéro présenté : ${texte(presentee?.numeroPresente)}` : 'Le numéro présenté sera celui de la ligne du cabinet.'}</p>
          {typeof sortie.simultanesMax === 'number' ? <p>Appels sortants simultanés : {String(sortie.simultanesMax)}</p> : null}
          {lignesSortie.length > 1 ? (
            <Champ libelle="Appeler en tant que" aide="Le cabinet dont le numéro est présenté à vos correspondants.">
              <select value={choisie} onChange={(e) => modifier({ ligneSortante: valeurInput(e) || null })}>
                {lignesSortie.map((l) => (
                  <option key={texte(l.etablissement)} value={texte(l.etablissement)}>
                    {texte(l.cabinet) || texte(l.agence)} · {texte(l.agence)}
                  </option>
                ))}
              </select>
            </Champ>
          ) : null}
          {avertissements.map((a) => (
            <p key={a} class="message-reglage rouge">
              {a}
            </p>
          ))}
          <Message retour={retour} />
        </section>
      ) : null}
      <p class="aide">Les numéros d’urgence (15, 17, 18, 112, 114…) sont toujours composés.</p>
    </>
  );
}
