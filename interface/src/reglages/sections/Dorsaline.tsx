// The practice-management link: the caller's name at ringing (address, key, a test), and the client card's
// link to the firm.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { Bascule, Message, Propriete, useCommande, useModifier, valeurInput } from '../commun';
import { codeRelaisComplet, codeRelaisSaisi } from '../reglages';
import { Champ, objet, reglages, texte, type Objet } from './champs';
import { Avis } from '../../commun/annonces';

export function Dorsaline() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const d = objet(i.dorsaline);
  const { modifier, retour } = useModifier();
  const cle = useCommande();
  const test = useCommande();
  const relais = useCommande();
  const [adresse, setAdresse] = useState(texte(r.adresseIdentification).replace(/^https:\/\//, ''));
  const [valeurCle, setValeurCle] = useState('');
  const [numero, setNumero] = useState('');
  const [reponse, setReponse] = useState<string | null>(null);
  const [domaine, setDomaine] = useState('');
  const [code, setCode] = useState('');
  const enregistrerAdresse = () => {
    const a = adresse.trim();
    if (`https://${a}` !== texte(r.adresseIdentification)) modifier({ adresseIdentification: a ? `https://${a}` : '' });
  };
  return (
    <>
      <section class="carte-reglage" aria-label="Nom de l’appelant">
        <Bascule
          libelle="Afficher le nom de l’appelant"
          aide="À la sonnerie, Dorsaline rend le nom, l’agence et le dernier contrat du client. S’il tarde plus de 2 s, le numéro reste seul : le décroché n’attend jamais."
          actif={r.identificationAppelant !== false}
          changer={(v) => modifier({ identificationAppelant: v })}
        />
        <Champ libelle="Adresse de l’API Dorsaline" aide="L’adresse de Dorsaline, pas celle du cabinet.">
          <span class="prefixe-champ">
            <span aria-hidden="true">https://</span>
            <input
              value={adresse}
              onInput={(e) => setAdresse(valeurInput(e))}
              onBlur={enregistrerAdresse}
              onKeyDown={(e) => e.key === 'Enter' && enregistrerAdresse()}
            />
          </span>
        </Champ>
        <Message retour={retour} />
        <form
          onSubmit={async (e) => {
            e.preventDefault();
            const r2 = await cle.lancer('enregistrer_cle_identification', { cle: valeurCle });
            if (r2.ok) {
              cle.setRetour({ texte: valeurCle.trim() ? 'Clé enregistrée dans le coffre de ce poste.' : 'Clé effacée : seul le numéro s’affichera.', ton: 'neutre' });
              setValeurCle('');
            }
          }}
        >
          <Champ libelle="Clé d’API" aide="Dans Dorsaline : Intégrations › Clés d’API, une clé portant la seule portée « telephonie:identifier ».">
            <input type="password" autocomplete="off" value={valeurCle} placeholder={d.cleIdentification === true ? 'Clé enregistrée · saisir pour la remplacer' : ''} onInput={(e) => setValeurCle(valeurInput(e))} />
          </Champ>
          <button type="submit" class="bouton" disabled={cle.enCours}>
            Enregistrer la clé
          </button>
          <Message retour={cle.retour} />
        </form>
        <form
          onSubmit={async (e) => {
            e.preventDefault();
            setReponse(null);
            const t = await test.lancer('tester_identification', { numero });
            if (!t.ok) return;
            if (!t.v) return setReponse('Dorsaline répond : numéro inconnu.');
            const v = objet(t.v);
            const qui = [texte(v.prenom), texte(v.nom)].filter(Boolean).join(' ');
            setReponse(`Dorsaline répond : ${[qui, texte(v.agence)].filter(Boolean).join(' · ')}`);
          }}
        >
          <Champ libelle="Numéro à tester">
            <input type="tel" value={numero} placeholder="0262 00 00 10" onInput={(e) => setNumero(valeurInput(e))} />
          </Champ>
          <button type="submit" class="bouton" disabled={test.enCours || !numero.trim()}>
            Tester
          </button>
          {reponse ? (
            <Avis texte={reponse} role="status" classe="message-reglage" />
          ) : null}
          <Message retour={test.retour} />
        </form>
      </section>
      <section class="carte-reglage" aria-label="Fiche client">
        <p>La fiche du client se relie avec le code d’appairage du cabinet (QOR-…), en même temps que la réception des appels.</p>
        {d.appaire === true ? (
          <>
            <p>Ce poste est relié au cabinet {texte(d.cabinet)}.</p>
            <dl class="proprietes">
              <Propriete nom="Cabinet" valeur={texte(d.cabinet) || '—'} />
              <Propriete nom="Poste" valeur={texte(d.poste) || '—'} />
              <Propriete nom="Collaborateur" valeur={texte(d.collaborateur) || '—'} />
              <Propriete nom="Adresse" valeur={texte(d.domaine) || '—'} />
              <Propriete nom="Liaison" valeur={d.enLigne === true ? 'En ligne' : 'Hors ligne'} />
              <Propriete nom="En attente d’envoi" valeur={`${Number(d.fileEnAttente ?? 0)} · ${Number(d.televersementsEnAttente ?? 0)}`} />
              <Propriete nom="Postes activés" valeur={d.actif === true ? 'Oui' : 'Non : le cabinet a coupé les postes, rien n’est envoyé'} />
            </dl>
            <button
              class="bouton"
              onClick={async () => {
                const x = await relais.lancer('desappairer');
                if (x.ok) relais.setRetour({ texte: 'La fiche client ne s’ouvrira plus sur ce poste.', ton: 'neutre' });
              }}
            >
              Délier ce poste
            </button>
          </>
        ) : (
          <form
            class="formulaire-reglage"
            aria-label="Relier à Dorsaline"
            onSubmit={async (e) => {
              e.preventDefault();
              await relais.lancer('appairer', { domaine: domaine.trim(), code }, 'Ce poste est relié à Dorsaline.');
            }}
          >
            <h3>Relier à Dorsaline</h3>
            <Champ libelle="Adresse du cabinet">
              <input value={domaine} placeholder="cabinet.dorsaline.example" onInput={(e) => setDomaine(valeurInput(e))} />
            </Champ>
            <Champ libelle="Code à 8 caractères">
              <input value={code} placeholder="XXXX-XXXX" autocomplete="off" onInput={(e) => setCode(codeRelaisSaisi(valeurInput(e)))} />
            </Champ>
            <button type="submit" class="bouton principal" disabled={relais.enCours || !codeRelaisComplet(code) || !domaine.trim()}>
              Relier à Dorsaline
            </button>
          </form>
        )}
        <Message retour={relais.retour} />
      </section>
    </>
  );
}
