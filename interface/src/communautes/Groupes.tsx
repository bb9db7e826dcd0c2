// The group screens: creating a group or a community, adding members, the group's infos with its media
// and admin settings, the invitation link and the group call. The service decides rights and membership;
// these screens show its refusals. In the personal space the group is also an end-to-end group.
import { useEffect, useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { texteErreur } from '../pont/lectures';
import type { ReponseV2 } from '../services/requetes';
import { ChampPhoto, ChoixMembres, useConversation, useGroupes, usePersonnel, type Choisi, type Photo } from './commun';
import { retenirConversations } from '../espace/conversations';
import { appelMax, refusNom, texteAjoutes, texteMembres, type Conversation } from './regles';
import { finSilence, silences } from '../commun/etatsFils';
import { Avis } from '../commun/annonces';

function refusService(r: ReponseV2<unknown>, admins?: string): string {
  if (r.etat === 'indisponible') return "La messagerie de groupe n'est pas encore disponible sur votre service.";
  if (r.etat === 'refus' && r.code === 'ADMINS' && admins) return admins;
  return r.etat === 'ok' ? '' : r.message;
}

function Champ({ libelle, valeur, changer, placeholder }: { libelle: string; valeur: string; changer: (v: string) => void; placeholder?: string }) {
  return (
    <label>
      {libelle}
      <input value={valeur} placeholder={placeholder} onInput={(e) => changer((e.target as HTMLInputElement).value)} />
    </label>
  );
}

export function NouveauGroupe({ genre, communauteId }: { genre: 'groupe' | 'communaute'; communauteId: string | null }) {
  const c = useCoquille();
  const personnel = usePersonnel();
  const { poster } = useGroupes();
  const [nom, setNom] = useState('');
  const [description, setDescription] = useState('');
  const [photo, setPhoto] = useState<Photo | null>(null);
  const [refusImage, setRefusImage] = useState<string | null>(null);
  const [choisis, setChoisis] = useState<Choisi[]>([]);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<{ texte: string; id: string } | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const titre = genre === 'communaute' ? 'Nouvelle communauté' : 'Nouveau groupe';

  const creer = async () => {
    const r0 = refusNom(nom);
    if (r0) return setRefus(r0);
    if (refusImage) return;
    setEnvoi(true);
    const membres = choisis.flatMap((x) => (x.id ? [x.id] : []));
    const invites = choisis.flatMap((x) => (x.numero ? [x.numero] : []));
    const corps: Record<string, unknown> = { genre, nom: nom.trim(), description: description.trim(), membres, invites };
    if (communauteId) corps.communauteId = communauteId;
    if (personnel) corps.chiffre = true;
    const r = await poster<{ id?: unknown; rattache?: unknown }>('/conversations', null, corps, genre === 'communaute' ? 'communautes' : 'groupes');
    setEnvoi(false);
    if (r.etat !== 'ok') return setRefus(refusService(r));
    const id = typeof r.v?.id === 'string' ? r.v.id : '';
    if (personnel && genre === 'groupe') {
      try {
        await c.executerSilencieux('e2e_creer', { conversationId: id, membres });
        retenirConversations([id]);
      } catch (e) {
        return setRefus(texteErreur(e) || "Le groupe chiffré n'a pas pu être créé.");
      }
    }
    const manques: string[] = [];
    if (photo) {
      const p = await poster('/conversation/photo', id, { type: photo.type, contenu: photo.contenu });
      if (p.etat !== 'ok') manques.push("la photo n'a pas été enregistrée");
    }
    if (communauteId && r.v?.rattache === false) manques.push("il n'a pas pu être rattaché à la communauté");
    setRefus(null);
    const base = genre === 'communaute' ? `Vous avez créé la communauté « ${nom.trim()} »` : `Vous avez créé le groupe « ${nom.trim()} »`;
    setFait({ texte: manques.length ? `${base} ; ${manques.join(' ; ')}.` : `${base}.`, id });
  };

  return (
    <PorteFonction fonction={genre === 'communaute' ? 'communautes' : 'groupes'} quoi={genre === 'communaute' ? 'Les communautés' : 'La messagerie de groupe'} accord={genre === 'communaute' ? 'fp' : 'fs'} titre={titre}>
      <div class="ecran-acces ecran-groupe">
        <Entete titre={titre} retour={c.retour} />
        {fait ? (
          <>
            <Avis texte={fait.texte} role="status" />
            <button class="bouton" onClick={() => c.ouvrir(genre === 'communaute' ? 'communaute' : 'groupeInfos', { id: fait.id })}>
              Ouvrir
            </button>
          </>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void creer();
            }}
          >
            <Champ libelle="Nom" valeur={nom} changer={setNom} />
            <Champ libelle="Description" valeur={description} changer={setDescription} placeholder={`Facultatif : à quoi sert ce${genre === 'communaute' ? 'tte communauté' : ' groupe'}`} />
            <ChampPhoto changer={setPhoto} refuser={setRefusImage} />
            <Refus texte={refusImage} />
            {genre === 'groupe' ? <ChoixMembres choisis={choisis} changer={setChoisis} /> : null}
            <Refus texte={refus} />
            <button class="bouton vert" type="submit" disabled={envoi}>
              Créer
            </button>
          </form>
        )}
      </div>
    </PorteFonction>
  );
}

export function AjouterMembres({ id, nom }: { id: string; nom: string }) {
  const c = useCoquille();
  const personnel = usePersonnel();
  const { poster } = useGroupes();
  const [choisis, setChoisis] = useState<Choisi[]>([]);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<string | null>(null);

  const ajouter = async () => {
    const membres = choisis.flatMap((x) => (x.id ? [x.id] : []));
    const invites = choisis.flatMap((x) => (x.numero ? [x.numero] : []));
    if (!membres.length && !invites.length) return setRefus('Choisissez au moins une personne.');
    const r = await poster<{ ajoutes?: unknown }>('/conversation/membres', id, { membres, invites }, 'groupes');
    if (r.etat !== 'ok') return setRefus(refusService(r, `Seuls les admins de « ${nom} » ajoutent des membres.`));
    if (personnel && membres.length) {
      try {
        await c.executerSilencieux('e2e_ajouter', { conversationId: id, membres });
      } catch (e) {
        return setRefus(texteErreur(e) || "Les membres n'ont pas pu être ajoutés au groupe chiffré.");
      }
    }
    setRefus(null);
    setChoisis([]);
    setFait(texteAjoutes(typeof r.v?.ajoutes === 'number' ? r.v.ajoutes : membres.length, nom));
  };

  return (
    <PorteFonction fonction="groupes" quoi="La messagerie de groupe" titre="Ajouter des membres">
      <div class="ecran-acces ecran-groupe">
        <Entete titre="Ajouter des membres" retour={c.retour} />
        {fait ? <Avis texte={fait} role="status" /> : null}
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void ajouter();
          }}
        >
          <ChoixMembres choisis={choisis} changer={setChoisis} />
          <Refus texte={refus} />
          <button class="bouton vert" type="submit">
            Ajouter
          </button>
        </form>
      </div>
    </PorteFonction>
  );
}

/** The lengths of a mute; "Toujours" has no end. */
const reglagesAdmins = [
  { cle: 'ajoutParAdmins', titre: 'Seuls les admins ajoutent des membres', detail: 'Sinon, chaque membre peut en ajouter.' },
  { cle: 'infosParAdmins', titre: 'Seuls les admins modifient les infos', detail: 'Nom, photo, description et messages épinglés.' },
  { cle: 'envoiParAdmins', titre: 'Seuls les admins envoient des messages', detail: 'Les autres membres lisent sans écrire.' },
  { cle: 'surDemande', titre: 'Entrée sur demande', detail: "Chaque demande attend l'accord d'un admin." },
] as const;

function Medias({ id }: { id: string }) {
  const { lire } = useGroupes();
  const [n, setN] = useState<{ medias: number; documents: number; liens: number } | null>(null);
  useEffect(() => {
    void lire<Record<string, unknown>>('/conversation/medias', id).then((r) => {
      const compte = (k: string) => (r.etat === 'ok' && Array.isArray(r.v?.[k]) ? (r.v[k] as unknown[]).length : 0);
      if (r.etat === 'ok') setN({ medias: compte('medias'), documents: compte('documents'), liens: compte('liens') });
    });
  }, [id]);
  if (!n) return null;
  return (
    <section class="section-contacts" aria-label="Médias, liens et documents">
      <h3>Médias, liens et documents</h3>
      <p>{`Médias · ${n.medias}`}</p>
      {n.medias === 0 ? <p class="detail-ligne">Aucune photo ni vidéo dans ce groupe.</p> : null}
      <p>{`Documents · ${n.documents}`}</p>
      <p>{`Liens · ${n.liens}`}</p>
    </section>
  );
}

function Modifier({ g, fini }: { g: Conversation; fini: (texte: string) => void }) {
  const { poster } = useGroupes();
  const [nom, setNom] = useState(g.nom);
  const [description, setDescription] = useState(g.description);
  const [photo, setPhoto] = useState<Photo | null>(null);
  const [refusImage, setRefusImage] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const enregistrer = async () => {
    const r0 = refusNom(nom);
    if (r0) return setRefus(r0);
    if (refusImage) return;
    const r = await poster('/conversation/infos', g.id, { nom: nom.trim(), description: description.trim() });
    if (r.etat !== 'ok') return setRefus(refusService(r, `Seuls les admins de « ${g.nom} » modifient les infos.`));
    if (photo) {
      const p = await poster('/conversation/photo', g.id, { type: photo.type, contenu: photo.contenu });
      if (p.etat !== 'ok') return fini("Infos enregistrées ; la photo n'a pas été enregistrée.");
    }
    fini('Infos enregistrées.');
  };
  return (
    <form
      class="carte-contacts"
      onSubmit={(e) => {
        e.preventDefault();
        void enregistrer();
      }}
    >
      <Champ libelle="Nom" valeur={nom} changer={setNom} />
      <Champ libelle="Description" valeur={description} changer={setDescription} />
      <ChampPhoto changer={setPhoto} refuser={setRefusImage} />
      <Refus texte={refusImage} />
      <Refus texte={refus} />
      <button class="bouton vert" type="submit">
        Enregistrer
      </button>
    </form>
  );
}

export function InfosGroupe({ id }: { id: string }) {
  const c = useCoquille();
  const personnel = usePersonnel();
  const { poster } = useGroupes();
  const [lecture, relire] = useConversation(id);
  const [modifier, setModifier] = useState(false);
  const [statut, setStatut] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const [refusSilence, setRefusSilence] = useState<string | null>(null);

  if (lecture.etat === 'attente') return <p class="detail-ligne">Chargement…</p>;
  if (lecture.etat !== 'ok')
    return (
      <div class="ecran-acces">
        <Entete titre="Infos du groupe" retour={c.retour} />
        <Avis texte={lecture.etat === 'absente' ? "Ce groupe n'existe plus." : lecture.message} role="alert" />
      </div>
    );
  const g = lecture.c;
  const communaute = g.genre === 'communaute';
  const regler = async (cle: (typeof reglagesAdmins)[number]['cle'], valeur: boolean) => {
    const corps = cle === 'surDemande' ? { entree: valeur ? 'demande' : 'ouverte' } : { [cle]: valeur };
    const r = await poster('/conversation/reglages', g.id, corps);
    if (r.etat !== 'ok') return setRefus(refusService(r, `Seuls les admins de « ${g.nom} » changent ces réglages.`));
    setRefus(null);
    relire();
  };
  const silencieux = lecture.brut.silencieux === true;
  /** Mutes for `duree` ms (null: for good), or gives the sound back. */
  const regleSilence = async (actif: boolean, duree: number | null = null) => {
    const jusqua = actif ? finSilence(duree, Date.now()) : null;
    const r = await poster('/conversation/silence', g.id, { espace: c.transport, actif, jusqua });
    if (r.etat !== 'ok') return setRefusSilence(refusService(r));
    setRefusSilence(null);
    setStatut(actif ? 'Conversation en silencieux.' : 'Le son est réactivé.');
    relire();
  };
  const quitter = async () => {
    const r = await poster('/conversation/membres', g.id, { quitter: true });
    if (r.etat !== 'ok') return setRefus(refusService(r));
    setRefus(null);
    setStatut(`Vous avez quitté « ${g.nom} ».`);
  };
  return (
    <div class="ecran-acces ecran-groupe">
      <Entete titre={communaute ? 'Infos de la communauté' : 'Infos du groupe'} retour={c.retour} />
      <h3>{g.nom}</h3>
      {g.description ? <p>{g.description}</p> : null}
      {statut ? <Avis texte={statut} role="status" /> : null}
      <div class="actions-contact">
        <button class="bouton" aria-expanded={modifier} onClick={() => setModifier(!modifier)}>
          {communaute ? 'Modifier la communauté' : 'Modifier le groupe'}
        </button>
        <button class="bouton" onClick={() => c.ouvrir('groupeAjouter', { id: g.id, nom: g.nom })}>
          Ajouter des membres
        </button>
        <button class="bouton" onClick={() => c.ouvrir('lienInvitation', { id: g.id, nom: g.nom })}>
          Lien d'invitation
        </button>
        {!communaute && c.capacites?.fonctions.has('sujets') !== false ? (
          <button class="bouton" onClick={() => c.ouvrir('sujets', { id: g.id })}>
            Sujets
          </button>
        ) : null}
        {!communaute ? (
          <>
            <button
              class="bouton"
              onClick={() =>
                c.ouvrir('fil', personnel ? { cle: `groupe:${g.id}`, nom: g.nom, personnel, membres: g.membres.map((m) => m.participant) } : { cle: `groupe:${g.id}`, nom: g.nom }, { onglet: 'discussions' })
              }
            >
              Écrire
            </button>
            <button class="bouton" onClick={() => c.ouvrir('appelGroupe', { id: g.id, video: false })}>
              Appel de groupe
            </button>
            <button class="bouton" onClick={() => c.ouvrir('appelGroupe', { id: g.id, video: true })}>
              Visio de groupe
            </button>
          </>
        ) : null}
      </div>
      {modifier ? (
        <Modifier
          g={g}
          fini={(t) => {
            setModifier(false);
            setStatut(t);
            relire();
          }}
        />
      ) : null}
      <section class="section-contacts" aria-label="Membres">
        <h3>{texteMembres(g.membres.length)}</h3>
        <ul>
          {g.membres.map((m) => (
            <li key={m.participant}>
              <span class="titre-ligne">{m.nom}</span> {m.admin ? <span class="detail-ligne">admin</span> : null}
            </li>
          ))}
        </ul>
      </section>
      <Medias id={g.id} />
      <section class="section-contacts" aria-label="Réglages des admins">
        <h3>Réglages des admins</h3>
        {reglagesAdmins.map((x) => (
          <label key={x.cle} class="case">
            <input type="checkbox" checked={g[x.cle]} onChange={(e) => void regler(x.cle, (e.target as HTMLInputElement).checked)} />
            <span>
              {x.titre} <span class="detail-ligne">{x.detail}</span>
            </span>
          </label>
        ))}
        <Refus texte={refus} />
      </section>
      <section class="section-contacts" aria-label="Silencieux">
        <h3>Silencieux</h3>
        <div class="actions-contact">
          {silencieux ? (
            <button class="bouton" onClick={() => void regleSilence(false)}>
              Réactiver le son
            </button>
          ) : (
            silences.map((x) => (
              <button key={x.libelle} class="bouton" onClick={() => void regleSilence(true, x.duree)}>
                {x.libelle}
              </button>
            ))
          )}
        </div>
        <Refus texte={refusSilence} />
      </section>
      <div class="actions-contact">
        <button class="bouton" onClick={() => c.ouvrir('signaler', { groupe: g.id, nom: g.nom })}>
          Signaler
        </button>
        <button class="bouton rouge" onClick={() => void quitter()}>
          {communaute ? 'Quitter la communauté' : 'Quitter le groupe'}
        </button>
      </div>
    </div>
  );
}

export function LienInvitation({ id, nom }: { id: string; nom: string }) {
  const c = useCoquille();
  const { poster } = useGroupes();
  const [lien, setLien] = useState<string | null>(null);
  const [statut, setStatut] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const agir = async (action: 'creer' | 'revoquer') => {
    const r = await poster<{ lien?: unknown; remplace?: unknown }>('/conversation/invitation', id, { action }, 'groupes');
    if (r.etat !== 'ok') return setRefus(refusService(r, `Seuls les admins de « ${nom} » créent et révoquent les liens d'invitation.`));
    setRefus(null);
    const nouveau = typeof r.v?.lien === 'string' ? r.v.lien : null;
    setLien(nouveau);
    setStatut(action === 'revoquer' ? 'Le lien est révoqué : il ne fonctionne plus.' : r.v?.remplace === true ? "Nouveau lien créé : l'ancien ne fonctionne plus." : 'Lien créé.');
  };
  return (
    <PorteFonction fonction="groupes" quoi="Les liens d'invitation" accord="mp" titre="Lien d'invitation">
      <div class="ecran-acces ecran-groupe">
        <Entete titre="Lien d'invitation" retour={c.retour} />
        {lien ? <p class="lien-invitation">{lien}</p> : null}
        {statut ? <Avis texte={statut} role="status" /> : null}
        <Refus texte={refus} />
        <div class="actions-contact">
          <button class="bouton vert" onClick={() => void agir('creer')}>
            {lien ? 'Remplacer le lien' : 'Créer le lien'}
          </button>
          <button class="bouton" onClick={() => void agir('revoquer')}>
            Révoquer le lien
          </button>
        </div>
      </div>
    </PorteFonction>
  );
}

export function AppelGroupe({ id, video }: { id: string | null; video: boolean }) {
  const c = useCoquille();
  const titre = video ? 'Visio de groupe' : 'Appel de groupe';
  return (
    <PorteFonction fonction="appelGroupe" quoi="L'appel de groupe" accord="ms" titre={titre}>
      <div class="ecran-acces ecran-groupe">
        <Entete titre={titre} retour={c.retour} />
        {id === null ? <Avis texte="L'appel de groupe se lance depuis le fil du groupe." role="alert" /> : <LancerAppel id={id} video={video} />}
      </div>
    </PorteFonction>
  );
}

function LancerAppel({ id, video }: { id: string; video: boolean }) {
  const c = useCoquille();
  const { poster } = useGroupes();
  const [lecture] = useConversation(id);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState(false);
  if (lecture.etat === 'attente') return <p class="detail-ligne">Chargement…</p>;
  if (lecture.etat !== 'ok') return <Avis texte={lecture.etat === 'absente' ? "Ce groupe n'existe plus." : lecture.message} role="alert" />;
  const g = lecture.c;
  const interdit = g.genre !== 'groupe' ? "L'appel de groupe est réservé aux groupes." : g.membres.length > appelMax ? `Trop de participants : ${appelMax} au plus.` : null;
  const lancer = async () => {
    const r = await poster<{ lien?: unknown }>('/conversation/appel', g.id, { video }, 'appelGroupe');
    if (r.etat !== 'ok') {
      const code = r.etat === 'refus' ? r.code : undefined;
      if (code === 'VISIO') return setRefus("La visio n'est pas configurée pour votre cabinet.");
      if (code === 'TROP_PARTICIPANTS') return setRefus(`Trop de participants : ${appelMax} au plus.`);
      if (code === 'GENRE') return setRefus("L'appel de groupe est réservé aux groupes.");
      return setRefus(refusService(r));
    }
    const lien = typeof r.v?.lien === 'string' ? r.v.lien : '';
    if (!lien) return setRefus("La visio n'est pas configurée pour votre cabinet.");
    try {
      await c.executerSilencieux('ouvrir_salle_visio', { lien, appel: null, audioSeul: !video, nom: g.nom, espace: c.transport });
      setRefus(null);
      setFait(true);
    } catch (e) {
      setRefus(texteErreur(e) || "L'appel de groupe n'a pas pu partir.");
    }
  };
  return (
    <>
      <p>
        {g.nom} · {texteMembres(g.membres.length)}
      </p>
      {fait ? <Avis texte="Appel de groupe lancé." role="status" /> : null}
      <Refus texte={interdit ?? refus} />
      <button class="bouton vert" disabled={interdit !== null} onClick={() => void lancer()}>
        Lancer
      </button>
    </>
  );
}
