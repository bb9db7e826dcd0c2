// The communities tab: the user's communities with their last announcement, the groups, the station's
// broadcast lists; and one community's screen with its announcements and groups to join.
import { useEffect, useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { useService } from '../contacts/Contacts';
import { useConversation, useGroupes } from './commun';
import { ListesDiffusion } from './Diffusion';
import { lireConversations, lireGroupesCommunaute, texteMembres, type Conversation } from './regles';
import { sansAccents } from '../commun/format';
import { Titre } from '../commun/titre';
import { Avis } from '../commun/annonces';

export function OngletCommunautes() {
  const c = useCoquille();
  const { requete } = useService();
  const f = c.capacites?.fonctions;
  const communautes = !f || f.has('communautes');
  const groupes = !f || f.has('groupes');
  const [liste, setListe] = useState<Conversation[] | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [q, setQ] = useState('');
  useEffect(() => {
    if (!communautes && !groupes) return;
    let actif = true;
    void requete('GET', '/conversations').then((r) => {
      if (!actif) return;
      if (r.etat === 'ok') {
        setErreur(null);
        setListe(lireConversations(r.v));
      } else {
        setListe([]);
        if (r.etat !== 'indisponible') setErreur(r.message);
      }
    });
    return () => {
      actif = false;
    };
  }, [c.transport, communautes, groupes]);

  if (!communautes && !groupes)
    return (
      <PorteFonction fonction="communautes" quoi="Les communautés" accord="fp" titre="Communautés">
        {null}
      </PorteFonction>
    );
  const t = sansAccents(q.trim());
  const mesCommunautes = (liste ?? []).filter((x) => x.genre === 'communaute' && (!t || sansAccents(x.nom).includes(t)));
  const mesGroupes = (liste ?? []).filter((x) => x.genre === 'groupe');
  return (
    <div class="liste onglet-contacts onglet-communautes">
      <header class="rangee">
        <Titre>Communautés</Titre>
        <button class="lien" onClick={() => c.ouvrir('espaces', {}, { onglet: 'menu' })}>
          Changer d'espace
        </button>
      </header>
      <Refus texte={erreur} />
      {communautes ? (
        <section class="section-contacts" aria-label="Mes communautés">
          <header class="rangee">
            <h3>Mes communautés</h3>
            <button class="bouton" onClick={() => c.ouvrir('nouvelleCommunaute')}>
              Nouvelle communauté
            </button>
          </header>
          <input type="search" aria-label="Rechercher une communauté" placeholder="Rechercher une communauté" value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} />
          {liste && !mesCommunautes.length ? <p class="detail-ligne">{t ? `Aucune communauté pour « ${q.trim()} ».` : 'Aucune communauté pour le moment.'}</p> : null}
          <ul>
            {mesCommunautes.map((x) => (
              <li key={x.id}>
                <button class="ligne" onClick={() => c.ouvrir('communaute', { id: x.id })}>
                  <span class="titre-ligne">{x.nom}</span>
                  {x.annonce ? <span class="detail-ligne">{` Annonce : ${x.annonce}`}</span> : null}
                  <span class="detail-ligne">{` ${x.nbGroupes} groupe${x.nbGroupes === 1 ? '' : 's'} · ${texteMembres(x.nbMembres)}`}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {groupes ? (
        <section class="section-contacts" aria-label="Groupes">
          <header class="rangee">
            <h3>Groupes</h3>
            <button class="bouton" onClick={() => c.ouvrir('nouveauGroupe')}>
              Nouveau groupe
            </button>
          </header>
          <ul>
            {mesGroupes.map((x) => (
              <li key={x.id}>
                <button class="ligne" onClick={() => c.ouvrir('groupeInfos', { id: x.id })}>
                  <span class="titre-ligne">{x.nom}</span> <span class="detail-ligne">{texteMembres(x.nbMembres)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {c.transport === 'poste' && (!f || f.has('diffusion')) ? <ListesDiffusion /> : null}
    </div>
  );
}

export function Communaute({ id }: { id: string }) {
  const c = useCoquille();
  const { poster } = useGroupes();
  const [lecture, relire] = useConversation(id);
  const [statut, setStatut] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const contenu = () => {
    if (lecture.etat === 'attente') return <p class="detail-ligne">Chargement…</p>;
    if (lecture.etat === 'absente') return <Avis texte="Cette communauté n'existe plus." role="alert" />;
    if (lecture.etat === 'erreur') return <Avis texte={lecture.message} role="alert" />;
    const k = lecture.c;
    const annonces = Array.isArray(lecture.brut.annonces) ? (lecture.brut.annonces as { texte?: unknown }[]).filter((a) => typeof a?.texte === 'string') : [];
    const groupes = lireGroupesCommunaute(lecture.brut.groupes);
    const rejoindre = async (g: { id: string; nom: string }) => {
      const r = await poster<{ etat?: unknown }>('/conversation/membres', g.id, { rejoindre: true }, 'groupes');
      if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? "La messagerie de groupe n'est pas encore disponible sur votre service." : r.message);
      setRefus(null);
      setStatut(r.v?.etat === 'demande' ? `Demande envoyée aux admins de « ${g.nom} ».` : `Vous avez rejoint « ${g.nom} ».`);
      relire();
    };
    return (
      <>
        <h3>{k.nom}</h3>
        <p class="detail-ligne">{`Communauté · ${texteMembres(k.nbMembres)}`}</p>
        {statut ? <Avis texte={statut} role="status" /> : null}
        <Refus texte={refus} />
        <div class="actions-contact">
          <button class="bouton" onClick={() => c.ouvrir('groupeInfos', { id: k.id })}>
            Infos de la communauté
          </button>
          <button class="bouton" onClick={() => c.ouvrir('nouveauGroupe', { communauteId: k.id })}>
            Nouveau groupe
          </button>
        </div>
        <section class="section-contacts" aria-label="Annonces">
          <h3>Annonces</h3>
          {annonces.length ? annonces.map((a, i) => <p key={i}>{String(a.texte)}</p>) : <p class="detail-ligne">Aucune annonce pour l'instant</p>}
        </section>
        <section class="section-contacts" aria-label="Groupes rejoints">
          <h3>Groupes rejoints</h3>
          <ul>
            {groupes
              .filter((g) => g.rejoint)
              .map((g) => (
                <li key={g.id}>
                  <button class="ligne" onClick={() => c.ouvrir('groupeInfos', { id: g.id })}>
                    {g.nom}
                  </button>
                </li>
              ))}
          </ul>
        </section>
        <section class="section-contacts" aria-label="Rejoindre un groupe">
          <h3>Rejoindre un groupe</h3>
          <ul>
            {groupes
              .filter((g) => !g.rejoint)
              .map((g) => (
                <li key={g.id} class="rangee">
                  <span class="titre-ligne">{g.nom}</span> {g.surDemande ? <span class="detail-ligne">Sur demande</span> : null}
                  <button class="bouton" aria-label={`Rejoindre ${g.nom}`} onClick={() => void rejoindre(g)}>
                    Rejoindre
                  </button>
                </li>
              ))}
          </ul>
        </section>
      </>
    );
  };
  return (
    <PorteFonction fonction="communautes" quoi="Les communautés" accord="fp" titre="Communauté">
      <div class="ecran-acces ecran-groupe">
        <Entete titre="Communauté" retour={c.retour} />
        {contenu()}
      </div>
    </PorteFonction>
  );
}
