// Receiving calls: the firm's switch as this station sees it, the pairing form, the account typed by hand,
// call waiting, the station's lines and properties, and forgetting the switch.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { Bascule, Message, Propriete, useCommande, useModifier, valeurInput } from '../commun';
import { codeStandardSaisi, etatStandard, fiche, standardConfigure } from '../reglages';
import { Champ, objet, reglages, texte, type Objet } from './champs';
import { Lignes } from './Lignes';
import { Avis } from '../../commun/annonces';

function libellePoste(libelle: string): string {
  return /^poste\b/i.test(libelle) ? libelle : `Poste ${libelle}`;
}

export function Reception({ code }: { code?: string }) {
  const c = useCoquille();
  const i = c.instantane;
  const s = objet(i.standard);
  const f = fiche(i);
  const configure = standardConfigure(i);
  const { modifier, retour: retourDouble } = useModifier();
  const oubli = useCommande();
  const [main, setMain] = useState(false);
  const [resultat, setResultat] = useState<string[] | null>(null);
  return (
    <>
      <section class="carte-reglage" aria-label="Standard du cabinet">
        <h3>Standard du cabinet</h3>
        {configure ? (
          <>
            <p class="titre-ligne">{texte(f?.libelle) ? libellePoste(texte(f?.libelle)) : texte(s.identite)}</p>
            <p>{s.etat === 'inscrit' ? 'Connecté au standard' : etatStandard(i)}</p>
            {texte(s.detail) ? <p class="detail-ligne">{texte(s.detail)}</p> : null}
            {f?.cabinet ? <p>{texte(f.cabinet)}</p> : null}
            {Array.isArray(f?.agences) && f.agences.length ? <p class="detail-ligne">{(f.agences as string[]).join(' · ')}</p> : null}
            {s.chiffre === true ? <p>Appels chiffrés</p> : null}
          </>
        ) : (
          <p>Aucun standard saisi</p>
        )}
      </section>
      {configure ? null : <Appairage montrer={setResultat} codeDonne={code} />}
      {resultat?.map((t) => (
        <Avis key={t} texte={t} role="status" classe="message-reglage" />
      ))}
      <button class="lien" onClick={() => setMain(!main)} aria-expanded={main}>
        Saisir le compte à la main
      </button>
      {main ? <CompteStandard /> : null}
      <Bascule
        libelle="Double appel"
        aide="Activé : un second appel peut sonner pendant une communication (bandeau discret) ; le prendre met le premier en attente. Désactivé : il est refusé aussitôt et le standard le donne aux autres postes, puis à l’assistante."
        actif={reglages(i).doubleAppel !== false}
        changer={(v) => modifier({ doubleAppel: v })}
      />
      <Message retour={retourDouble} />
      {configure ? (
        <>
          <Lignes />
          <section class="carte-reglage" aria-label="Propriétés du poste">
            <dl class="proprietes">
              <Propriete nom="Cabinet" valeur={texte(f?.cabinet) || '—'} />
              <Propriete nom="Poste" valeur={texte(f?.libelle) || '—'} />
              {texte(f?.nomTransfert) ? <Propriete nom="Demandé par son nom" valeur={`« ${texte(f?.nomTransfert)} »`} /> : null}
              <Propriete nom="Cabinets" valeur={Array.isArray(f?.cabinets) ? (f.cabinets as string[]).join(', ') : '—'} />
              <Propriete nom="Agences" valeur={Array.isArray(f?.agences) ? (f.agences as string[]).join(', ') : '—'} />
              <Propriete nom="Reçoit" valeur={f?.transfertsSeulement === true ? 'Seulement les transferts d’un collègue' : 'Les appels du cabinet'} />
              <Propriete nom="Type" valeur={objet(objet(i.poste).occupant).partage === true ? 'Poste partagé' : 'Poste personnel'} />
            </dl>
          </section>
          <button
            class="bouton rouge"
            disabled={oubli.enCours}
            onClick={async () => {
              const r = await oubli.lancer('oublier_compte_standard');
              if (r.ok)
                oubli.setRetour({
                  texte: 'Standard oublié sur ce poste. Le cabinet doit aussi révoquer le poste dans sa console (Réglages du standard › Postes) : sinon il y reste déclaré.',
                  ton: 'neutre',
                });
            }}
          >
            Oublier le standard
          </button>
          <p class="aide">Le poste ne sonnera plus pour le cabinet.</p>
        </>
      ) : null}
      <Message retour={oubli.retour} />
    </>
  );
}

/** The pairing form; its result outlives it (the form goes once the station is paired). */
function Appairage({ montrer, codeDonne }: { montrer: (lignes: string[] | null) => void; codeDonne?: string }) {
  const cmd = useCommande();
  const [code, setCode] = useState(() => (codeDonne ? codeStandardSaisi(codeDonne) : ''));
  const [nom, setNom] = useState('');
  const [avecNom, setAvecNom] = useState(false);
  const setResultat = montrer;
  const envoyer = async (e?: Event) => {
    e?.preventDefault();
    setResultat(null);
    const args: Objet = { code };
    if (nom.trim()) args.nom = nom.trim();
    const r = await cmd.lancer('appairer_poste', args);
    if (!r.ok) return;
    const v = objet(r.v);
    if (v.standard !== true && !objet(v.dorsaline).appaire) return setResultat(['Rien n’a été appairé.']);
    const lignes: string[] = [];
    const agences = Array.isArray(v.agences) && v.agences.length ? ` (${(v.agences as string[]).join(', ')})` : '';
    if (v.standard === true) lignes.push(`Poste « ${texte(v.libelle)} » appairé au standard de ${texte(v.cabinet)}${agences}`);
    const d = objet(v.dorsaline);
    if (d.appaire === true) lignes.push(`Fiche client Dorsaline reliée${texte(d.cabinet) ? ` à ${texte(d.cabinet)}` : ''} : elle s’ouvrira pendant les appels.`);
    else if (d.erreur !== undefined)
      lignes.push(`La fiche Dorsaline n’a pas pu être reliée : ${texte(d.erreur) || 'réessayez'}. Le standard, lui, fonctionne ; demandez un nouveau code au cabinet pour la fiche.`);
    setResultat(lignes);
  };
  // The code the user already confirmed on the screen that brought it is sent once, as if typed here.
  useEffect(() => {
    if (codeDonne && code.trim()) void envoyer();
  }, []);
  return (
    <form class="formulaire-reglage" onSubmit={envoyer}>
      <Champ libelle="Code d'appairage">
        <input
          value={code}
          placeholder="QOR-XXXX-XXXX"
          aria-label="Code du standard (commence par QOR-)"
          autocomplete="off"
          onInput={(e) => setCode(codeStandardSaisi(valeurInput(e)))}
        />
      </Champ>
      <p class="aide">
        Donné par votre cabinet, qui le crée dans la console du standard (Réglages du standard › Appairer un poste). Ce seul code configure la réception des appels et vos lignes (et la fiche client, si le cabinet l’a prévue).
      </p>
      {avecNom ? (
        <Champ libelle="Votre nom">
          <input value={nom} placeholder="ex. Morgane" onInput={(e) => setNom(valeurInput(e))} />
        </Champ>
      ) : (
        <button type="button" class="lien" onClick={() => setAvecNom(true)}>
          Le cabinet ne l’a pas nommé ? Donner votre nom
        </button>
      )}
      <button type="submit" class="bouton principal" disabled={cmd.enCours || !code.trim()}>
        {cmd.enCours ? 'Appairage…' : 'Appairer ce poste'}
      </button>
      <Message retour={cmd.retour} />
    </form>
  );
}

function CompteStandard() {
  const cmd = useCommande();
  const [serveur, setServeur] = useState('');
  const [utilisateur, setUtilisateur] = useState('');
  const [motDePasse, setMotDePasse] = useState('');
  return (
    <form
      class="formulaire-reglage"
      aria-label="Compte du standard"
      onSubmit={async (e) => {
        e.preventDefault();
        await cmd.lancer('enregistrer_compte_standard', { compte: { serveur, utilisateur, motDePasse } }, 'Standard enregistré dans le coffre de ce poste.');
      }}
    >
      <h3>Compte du standard</h3>
      <Champ libelle="Serveur du standard">
        <input value={serveur} placeholder="adresse:port" onInput={(e) => setServeur(valeurInput(e))} />
      </Champ>
      <Champ libelle="Identifiant">
        <input value={utilisateur} autocomplete="off" onInput={(e) => setUtilisateur(valeurInput(e))} />
      </Champ>
      <Champ libelle="Mot de passe">
        <input type="password" value={motDePasse} autocomplete="off" onInput={(e) => setMotDePasse(valeurInput(e))} />
      </Champ>
      <button type="submit" class="bouton principal" disabled={cmd.enCours}>
        Enregistrer
      </button>
      <Message retour={cmd.retour} />
    </form>
  );
}
