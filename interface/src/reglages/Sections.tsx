// The sections of "Poste et standard", each alone in its screen: receiving calls, outgoing calls, the
// practice-management link, audio, recording, transfers, diagnostic and general behaviour. Each control
// writes one settings field or runs one command; a refusal shows in the section and the fields keep what
// was typed.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../coquille/contexte';
import type { Instantane } from '../pont/types';
import { jouerSonnerie, useNiveauMicro } from './audio';
import { AutorisationMicro, MonMobile, VerifierMiseAJour } from './Appareil';
import { Bascule, Entete, Message, Propriete, useCommande, useModifier, valeurInput } from './commun';
import {
  actionsRaccourcis,
  ajouterDestinataire,
  annuaireTransfert,
  bornes,
  codeRelaisComplet,
  codeRelaisSaisi,
  codeStandardSaisi,
  etatStandard,
  fiche,
  heureValide,
  nombreBorne,
  raccourciDepuisTouche,
  sections,
  standardConfigure,
  texteRaccourci,
  type IdSection,
} from './reglages';

type Objet = Record<string, unknown>;
const objet = (v: unknown): Objet => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Objet) : {});
const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const reglages = (i: Instantane) => objet(i.reglages);

export function Section({ id, code }: { id: IdSection; code?: string }) {
  const titre = sections.find((s) => s.id === id)?.titre ?? '';
  const corps = {
    reception: () => <Reception code={code} />,
    sortants: () => <Sortants />,
    dorsaline: () => <Dorsaline />,
    audio: () => <Audio />,
    enregistrement: () => <Enregistrement />,
    transferts: () => <Transferts />,
    diagnostic: () => <Diagnostic />,
    general: () => <General />,
  }[id];
  return (
    <div class={`reglages section-${id}`}>
      <Entete titre={titre} />
      {corps()}
    </div>
  );
}

function Champ({ libelle, children, aide }: { libelle: string; children: preact.ComponentChildren; aide?: string }) {
  return (
    <label class="champ-reglage">
      <span class="libelle">{libelle}</span>
      {children}
      {aide ? <span class="aide">{aide}</span> : null}
    </label>
  );
}


/* ----- Réception des appels ----- */

function libellePoste(libelle: string): string {
  return /^poste\b/i.test(libelle) ? libelle : `Poste ${libelle}`;
}

function Reception({ code }: { code?: string }) {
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
        <p key={t} role="status" class="message-reglage">
          {t}
        </p>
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
    const r = await cmd.lancer<Objet | null>('appairer_poste', args);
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

interface Ligne {
  etablissement: string;
  agence: string;
  cabinet: string;
  active: boolean;
}

function lireLignes(v: unknown): Ligne[] {
  return Array.isArray(v)
    ? v.map(objet).map((l) => ({ etablissement: texte(l.etablissement), agence: texte(l.agence), cabinet: texte(l.cabinet), active: l.active === true }))
    : [];
}

const texteDeclare = 'Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.';

/** The switch's texts for a line it refused to switch, which also come back when the list itself could not be
 * read; a reading tells what it is about (the user chose nothing). */
const textesLectureLignes: Record<string, string> = {
  "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.": 'Le standard ne répond pas : vos lignes n’ont pas pu être lues.',
  "Cette agence n'est pas une ligne de ce poste.": 'Le standard ne donne pas les lignes de ce poste.',
};

function Lignes() {
  const lecture = useCommande();
  const bascule = useCommande();
  const [lignes, setLignes] = useState<Ligne[] | null>(null);
  const [declare, setDeclare] = useState(false);
  const [echecLecture, setEchecLecture] = useState<string | null>(null);
  const lire = () => {
    setEchecLecture(null);
    lecture.lancer<unknown>('lignes_poste').then((r) => {
      if (r.ok) return setLignes(lireLignes(r.v));
      lecture.setRetour(null);
      if (r.erreur === texteDeclare) setDeclare(true);
      else setEchecLecture(textesLectureLignes[r.erreur] ?? r.erreur);
    });
  };
  useEffect(lire, []);
  const changer = async (l: Ligne, active: boolean) => {
    const r = await bascule.lancer<unknown>('basculer_ligne_poste', { etablissement: l.etablissement, active });
    if (r.ok) setLignes(lireLignes(r.v));
    else if (r.erreur === texteDeclare) setDeclare(true);
  };
  return (
    <section class="carte-reglage" aria-label="Mes lignes">
      <h3>Mes lignes</h3>
      {declare ? (
        <p>{texteDeclare}</p>
      ) : lignes === null ? (
        echecLecture ? (
          <>
            <p class="message-reglage rouge" role="alert">
              {echecLecture}
            </p>
            <button class="bouton" disabled={lecture.enCours} onClick={lire}>
              Réessayer
            </button>
          </>
        ) : (
          <p aria-busy="true">Lecture des lignes…</p>
        )
      ) : lignes.length === 0 ? (
        <p>Le standard n’indique aucune ligne pour ce poste.</p>
      ) : (
        <>
          <ul>
            {lignes.map((l) => (
              <li key={l.etablissement} class="ligne-poste">
                <label>
                  <input type="checkbox" checked={l.active} aria-label={`Recevoir les appels de ${l.agence}`} onChange={(e) => changer(l, (e.target as HTMLInputElement).checked)} />
                  <span class="texte-bascule">
                    <span class="titre-ligne">
                      {l.agence} · {l.cabinet}
                    </span>
                    <span class="aide">{l.active ? 'Reçoit les appels' : 'Ne sonne plus pour cette agence'}</span>
                  </span>
                </label>
              </li>
            ))}
          </ul>
          {lignes.every((l) => !l.active) ? (
            <p class="message-reglage rouge" role="alert">
              Toutes les lignes sont coupées : ce poste ne reçoit plus aucun appel du standard.
            </p>
          ) : null}
        </>
      )}
      <Message retour={lecture.retour} />
      {declare ? null : <Message retour={bascule.retour} />}
    </section>
  );
}

/* ----- Appels sortants ----- */

const motsInscription: Record<string, string> = {
  non_configure: 'Non configuré',
  demarrage: 'Démarrage…',
  inscription: 'Inscription en cours…',
  inscrit: 'Inscrit',
  echec: 'Échec de l’inscription',
  moteur_absent: 'Moteur téléphonique absent',
};

function Sortants() {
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
            'Compte enregistré dans le trousseau de session. Inscription en cours…',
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

/* ----- Dorsaline ----- */

function Dorsaline() {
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
            const t = await test.lancer<Objet | null>('tester_identification', { numero });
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
            <p class="message-reglage" role="status">
              {reponse}
            </p>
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

/* ----- Audio ----- */

function ChampNombre({ libelle, valeur, borne, unite, aide, envoyer }: { libelle: string; valeur: number; borne: { min: number; max: number; pas: number }; unite: string; aide?: string; envoyer: (n: number) => void }) {
  const [saisie, setSaisie] = useState(String(valeur));
  useEffect(() => setSaisie(String(valeur)), [valeur]);
  const n = nombreBorne(saisie, borne);
  return (
    <Champ libelle={`${libelle} (${unite})`} aide={aide}>
      <input
        type="number"
        inputMode="numeric"
        min={borne.min}
        max={borne.max}
        step={borne.pas}
        value={saisie}
        aria-invalid={n === null}
        onInput={(e) => setSaisie(valeurInput(e))}
        onChange={() => n !== null && n !== valeur && envoyer(n)}
      />
      {n === null ? (
        <span class="message-reglage rouge" role="alert">
          Entre {borne.min} et {borne.max}
          {borne.pas > 1 ? `, par pas de ${borne.pas}` : ''} : la valeur n’est pas enregistrée.
        </span>
      ) : null}
    </Champ>
  );
}

function Audio() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const choix = objet(r.peripheriques);
  const per = objet(i.peripheriques);
  const micros = (Array.isArray(per.micros) ? per.micros : []).map(objet);
  const hps = (Array.isArray(per.hautParleurs) ? per.hautParleurs : []).map(objet);
  const { modifier, retour } = useModifier();
  const actualiser = useCommande();
  const volume = typeof r.volumeSonnerie === 'number' ? r.volumeSonnerie : 70;
  const motif = texte(r.sonnerieMotif) || 'carillon';
  const calmes = objet(r.heuresCalmes);
  const [debut, setDebut] = useState(texte(calmes.debut) || '20:00');
  const [fin, setFin] = useState(texte(calmes.fin) || '07:00');
  const [test, setTest] = useState(false);
  const microChoisi = micros.find((m) => m.id === choix.micro);
  const { niveau, erreur } = useNiveauMicro(test, microChoisi ? texte(microChoisi.nom) : null);
  const ecrireCalmes = (actif: boolean, d: string, f: string) => {
    if (heureValide(d) && heureValide(f)) modifier({ heuresCalmes: { actif, debut: d, fin: f } });
  };
  const liste = (cle: 'micro' | 'hautParleur', libelle: string, options: Objet[]) => (
    <Champ libelle={libelle}>
      <select value={texte(choix[cle])} onChange={(e) => modifier({ peripheriques: { [cle]: valeurInput(e) || null } })}>
        <option value="">Par défaut du système</option>
        {options.map((o) => (
          <option key={texte(o.id)} value={texte(o.id)}>
            {texte(o.nom)}
          </option>
        ))}
      </select>
    </Champ>
  );
  return (
    <>
      <section class="carte-reglage" aria-label="Périphériques">
        {liste('micro', 'Micro', micros)}
        {liste('hautParleur', 'Haut-parleur', hps)}
        <button class="lien" onClick={() => actualiser.lancer('rafraichir_peripheriques')}>
          Actualiser la liste
        </button>
        <Message retour={actualiser.retour} />
        <p class="aide">Un casque filaire ou USB donne la meilleure qualité. Les changements s’appliquent à l’appel suivant.</p>
      </section>
      <AutorisationMicro />
      <section class="carte-reglage" aria-label="Sonnerie">
        <ChampNombre libelle="Volume de la sonnerie" unite="%" valeur={volume} borne={bornes.volumeSonnerie} envoyer={(n) => modifier({ volumeSonnerie: n })} />
        <Champ libelle="Sonnerie" aide="Celle de l’application, sur ce poste.">
          <select value={motif} onChange={(e) => modifier({ sonnerieMotif: valeurInput(e) })}>
            <option value="carillon">Carillon</option>
            <option value="classique">Classique</option>
            <option value="douce">Douce</option>
          </select>
        </Champ>
        <button class="bouton" onClick={() => jouerSonnerie(motif, volume)}>
          Essayer
        </button>
        <Bascule
          libelle="Heures calmes"
          aide="Mode nuit : entre ces heures, la sonnerie de l’application se fait discrète. Les appels sonnent toujours et s’affichent comme d’habitude."
          actif={calmes.actif === true}
          changer={(v) => ecrireCalmes(v, debut, fin)}
        />
        <div class="plage-heures">
          <Champ libelle="Début">
            <input type="time" value={debut} onInput={(e) => setDebut(valeurInput(e))} onChange={(e) => ecrireCalmes(calmes.actif === true, valeurInput(e), fin)} />
          </Champ>
          <Champ libelle="Fin">
            <input type="time" value={fin} onInput={(e) => setFin(valeurInput(e))} onChange={(e) => ecrireCalmes(calmes.actif === true, debut, valeurInput(e))} />
          </Champ>
        </div>
      </section>
      <section class="carte-reglage" aria-label="Micro">
        <ChampNombre libelle="Gain du micro" unite="dB" aide="0 dB = neutre." valeur={typeof r.gainMicro === 'number' ? r.gainMicro : 0} borne={bornes.gainMicro} envoyer={(n) => modifier({ gainMicro: n })} />
        <button class="bouton" onClick={() => setTest(!test)}>
          {test ? 'Arrêter le test' : 'Tester mon micro'}
        </button>
        {test ? (
          <div class="test-micro">
            <span>Niveau du micro · {microChoisi ? texte(microChoisi.nom) : 'micro par défaut'}</span>
            <div class="jauge" role="meter" aria-label="Niveau du micro" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(niveau * 100)}>
              <div class="remplissage" style={{ width: `${Math.round(niveau * 100)}%` }} />
            </div>
            {erreur ? <p class="message-reglage rouge">{erreur}</p> : null}
          </div>
        ) : null}
      </section>
      <Message retour={retour} />
    </>
  );
}

/* ----- Enregistrement ----- */

function Enregistrement() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const cabinet = objet(i.annuaire).enregistrementCabinet;
  const impose = typeof cabinet === 'string' && cabinet !== '';
  const valeur = impose ? cabinet : texte(r.enregistrement) || 'jamais';
  const d = objet(i.dorsaline);
  const { modifier, retour } = useModifier();
  const choix = [
    ['toujours', 'Toujours', 'Chaque appel décroché est enregistré ; une pastille rouge le rappelle.'],
    ['demande', 'À la demande', 'Un bouton « Conserver l’enregistrement » apparaît pendant l’appel. Sans clic, rien n’est gardé.'],
    ['jamais', 'Jamais', 'Aucun enregistrement n’est fait.'],
  ] as const;
  return (
    <>
      <fieldset class="carte-reglage" disabled={impose}>
        <legend>Enregistrer</legend>
        {choix.map(([v, nom, aide]) => (
          <label key={v} class="choix-radio">
            <input type="radio" name="enregistrement" value={v} checked={valeur === v} onChange={() => modifier({ enregistrement: v })} />
            <span class="texte-bascule">
              <span class="titre-ligne">{nom}</span>
              <span class="aide">{aide}</span>
            </span>
          </label>
        ))}
      </fieldset>
      {impose ? <p class="aide">Réglé par le cabinet : pour le changer, demandez-le au cabinet.</p> : null}
      <p>
        {d.appaire === true && d.enregistrementAccepte === true
          ? 'Les appels sont bien enregistrés puis envoyés à Dorsaline.'
          : `Les enregistrements restent sur ce poste : ${d.appaire === true ? 'Dorsaline ne les accepte pas pour ce cabinet.' : 'ce poste n’est pas relié à Dorsaline.'}`}
      </p>
      <section class="carte-reglage avertissement" aria-label="RGPD">
        <p class="titre-ligne">RGPD : annonce obligatoire.</p>
        <p>Avant d’enregistrer, le standard (SVI) doit annoncer « cet appel est susceptible d’être enregistré », et vous devez le dire au début de chaque appel sortant.</p>
      </section>
      <Bascule
        libelle="Effacer du poste après l’envoi"
        aide="Le fichier local est supprimé dès que Dorsaline en accuse réception."
        actif={r.supprimerApresEnvoi === true}
        changer={(v) => modifier({ supprimerApresEnvoi: v })}
      />
      <Message retour={retour} />
    </>
  );
}

/* ----- Transferts ----- */

function Transferts() {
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
        <ul>
          {liste.map((d, k) => (
            <li key={`${d.numero}-${k}`} class="ligne-annuaire">
              <span>{d.nom}</span> <span class="detail-ligne">{d.numero}</span>
              <button class="lien" aria-label={`Retirer ${d.nom}`} onClick={() => modifier({ annuaireTransfert: liste.filter((_, j) => j !== k) })}>
                Retirer
              </button>
            </li>
          ))}
        </ul>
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

/* ----- Diagnostic ----- */

function Diagnostic() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const reseau = objet(r.reseau);
  const { modifier, retour } = useModifier();
  const relais = texte(objet(i.poste).relaisMedia);
  return (
    <>
      <p class="aide">Pour le dépannage, avec le cabinet ou le support. Rien à régler au quotidien.</p>
      <details class="carte-reglage">
        <summary>Identifiants techniques</summary>
        <dl class="proprietes">
          <Propriete nom="Standard" valeur={texte(objet(i.standard).identite) || '—'} />
          <Propriete nom="Compte d’émission" valeur={texte(objet(i.compteSip).identite) || '—'} />
          <Propriete nom="Version" valeur={texte(i.version) || '—'} />
          <Propriete nom="Réseau" valeur={[texte(reseau.stun) && `STUN ${texte(reseau.stun)}`, texte(reseau.turn) && `TURN ${texte(reseau.turn)}`, reseau.ice === true ? 'ICE' : ''].filter(Boolean).join(' · ') || '—'} />
        </dl>
      </details>
      <section class="carte-reglage" aria-label="Relais média du standard">
        <p class="titre-ligne">Relais média du standard</p>
        <p>{relais || 'Aucun (non fourni par le standard)'}</p>
      </section>
      <ChampNombre
        libelle="Maintien de la connexion"
        unite="s"
        aide="0, la valeur par défaut, n’en envoie aucun : ne changez cette valeur que sur conseil du support."
        valeur={typeof reseau.keepalive === 'number' ? reseau.keepalive : 0}
        borne={bornes.keepalive}
        envoyer={(n) => modifier({ reseau: { keepalive: n } })}
      />
      <Message retour={retour} />
    </>
  );
}

/* ----- Général ----- */

function Raccourci({ action, stocke, ecrire }: { action: (typeof actionsRaccourcis)[number]; stocke: string; ecrire: (v: string) => void }) {
  const [capture, setCapture] = useState(false);
  return (
    <li class="ligne-raccourci">
      <span>{action.nom}</span>
      <kbd>{texteRaccourci(stocke)}</kbd>
      <button
        class="lien"
        aria-label={`Changer le raccourci ${action.nom}`}
        onClick={() => setCapture(true)}
        onKeyDown={(e) => {
          if (!capture) return;
          if (e.key === 'Escape') return setCapture(false);
          const r = raccourciDepuisTouche(e);
          if (!r) return;
          e.preventDefault();
          e.stopPropagation();
          setCapture(false);
          ecrire(r);
        }}
        onBlur={() => setCapture(false)}
      >
        {capture ? 'Appuyez sur la combinaison…' : 'Changer'}
      </button>
    </li>
  );
}

function General() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const { modifier, retour } = useModifier();
  const renvoi = useCommande();
  const [numero, setNumero] = useState(texte(r.renvoi));
  const raccourcis = objet(r.raccourcis);
  const [ecoutes, setEcoutes] = useState(() => {
    try {
      return localStorage.getItem('tarvenn.ecoutes.decrocherAuto') === '1';
    } catch {
      return false;
    }
  });
  return (
    <>
      <Bascule libelle="Texte agrandi" aide="Accessibilité : tout le texte de l’application un cran plus grand." actif={r.grandTexte === true} changer={(v) => modifier({ grandTexte: v })} />
      <Champ libelle="Apparence">
        <select value={texte(r.theme) || 'systeme'} onChange={(e) => modifier({ theme: valeurInput(e) })}>
          <option value="systeme">Système</option>
          <option value="clair">Clair</option>
          <option value="sombre">Sombre</option>
        </select>
      </Champ>
      <Champ
        libelle="Renvoi des appels"
        aide={`Appels de votre ligne directe (compte d’émission) : renvoyés vers ce numéro sans sonner ici. Vide = aucun renvoi.${standardConfigure(i) ? ' Les appels du standard ne suivent pas ce renvoi : réglez « Mon mobile » ci-dessous.' : ''}`}
      >
        <input
          type="tel"
          value={numero}
          onInput={(e) => setNumero(valeurInput(e))}
          onKeyDown={(e) => {
            if (e.key === 'Enter') renvoi.lancer('renvoi', { numero: numero.trim() }, numero.trim() ? 'Renvoi enregistré.' : 'Renvoi retiré.');
          }}
        />
      </Champ>
      <Message retour={renvoi.retour} />
      {standardConfigure(i) ? <MonMobile /> : null}
      <Bascule libelle="Ouvrir la fiche à la sonnerie" actif={r.ouvrirFicheAutomatiquement === true} changer={(v) => modifier({ ouvrirFicheAutomatiquement: v })} />
      <Bascule libelle="Notifications" aide="Nom du client à l’appel entrant." actif={r.notifications !== false} changer={(v) => modifier({ notifications: v })} />
      <Bascule libelle="Mini-fenêtre toujours au-dessus" actif={r.miniToujoursDessus === true} changer={(v) => modifier({ miniToujoursDessus: v })} />
      <Bascule libelle="Démarrer au démarrage de l'ordinateur" actif={r.demarrerAvecWindows === true} changer={(v) => modifier({ demarrerAvecWindows: v })} />
      <section class="carte-reglage" aria-label="Raccourcis globaux">
        <h3>Raccourcis globaux</h3>
        <ul>
          {actionsRaccourcis.map((a) => (
            <Raccourci
              key={a.cle}
              action={a}
              stocke={typeof raccourcis[a.cle] === 'string' ? (raccourcis[a.cle] as string) : a.defaut}
              ecrire={(v) => modifier({ raccourcis: { [a.cle]: v } })}
            />
          ))}
        </ul>
      </section>
      <section class="carte-reglage" aria-label="Raccourcis de l’écran d’appel">
        <h3>Raccourcis de l’écran d’appel</h3>
        <p class="aide">Une seule touche, fenêtre au premier plan. Jamais pendant que vous écrivez (message, note, recherche).</p>
        <dl class="proprietes">
          <Propriete nom="M" valeur="Couper ou rétablir le micro" />
          <Propriete nom="H" valeur="Mettre en attente, reprendre ou basculer" />
          <Propriete nom="P" valeur="Haut-parleur" />
          <Propriete nom="C" valeur="Conférence" />
          <Propriete nom="L" valeur="Passer l’appel à Qor" />
          <Propriete nom="R" valeur="Conserver l’enregistrement" />
          <Propriete nom="Entrée" valeur="Terminer le transfert" />
          <Propriete nom="Ctrl+Entrée" valeur="Raccrocher" />
        </dl>
      </section>
      <section class="carte-reglage" aria-label="Mises à jour">
        <h3>Mises à jour</h3>
        <p>Tarvenn Phone {texte(i.version)}</p>
        <p class="aide">Une nouvelle version s’annonce ici et en haut de l’écran.</p>
        {c.natif ? <VerifierMiseAJour /> : null}
        <Bascule libelle="Mise à jour automatique" actif={r.miseAJourAuto === true} changer={(v) => modifier({ miseAJourAuto: v })} />
      </section>
      <Bascule
        libelle="Décrocher automatiquement les écoutes"
        aide="Quand vous écoutez un appel depuis la console, votre poste reçoit l’appel d’écoute : il se décroche tout seul."
        actif={ecoutes}
        changer={(v) => {
          try {
            if (v) localStorage.setItem('tarvenn.ecoutes.decrocherAuto', '1');
            else localStorage.removeItem('tarvenn.ecoutes.decrocherAuto');
            setEcoutes(v);
          } catch {
            // The choice is not kept where storage is refused.
          }
        }}
      />
      <Message retour={retour} />
    </>
  );
}
