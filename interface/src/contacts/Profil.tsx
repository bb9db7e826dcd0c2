// The profile of a person on the service: identity, call, message and video actions, the phone
// favourite (the whole list written back), and blocking.
import { useEffect, useState } from 'preact/hooks';
import { dateCourte } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { demanderVisio } from '../visio/demandes';
import { Entete } from '../commun/champs';
import { retenirDecision } from '../espace/relation';

interface Personne {
  nom?: string;
  identifiant?: string | null;
  photo?: string | null;
  depuis?: string | null;
  numero?: string | null;
  dansContacts?: boolean;
  bloque?: boolean;
}

interface Favori {
  nom: string;
  numero: string;
}

function lireFavoris(reglages: unknown): Favori[] {
  const f = (reglages as { favoris?: unknown } | null | undefined)?.favoris;
  return Array.isArray(f) ? (f as Favori[]).filter((x) => x && typeof x.nom === 'string' && typeof x.numero === 'string') : [];
}

export function Profil({ compte }: { compte: string }) {
  const c = useCoquille();
  const [p, setP] = useState<Personne | null>(null);
  const [echec, setEchec] = useState<string | null>(null);
  const [bloque, setBloque] = useState(false);

  useEffect(() => {
    if (!identifiantSur(compte)) return setEchec('Le service ne répond pas.');
    void requeteV2<Personne>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/profil', { requete: [['compte', compte]] }).then((r) => {
      if (r.etat !== 'ok') return setEchec(r.etat === 'indisponible' ? "Le profil n'est pas encore disponible sur ce service." : r.message);
      setP(r.v ?? {});
      setBloque(r.v?.bloque === true);
    });
  }, [compte]);

  const nom = p?.nom ?? 'ce compte';
  const favoris = lireFavoris(c.instantane.reglages);
  const favori = !!p?.numero && favoris.some((f) => f.numero === p.numero);

  const basculerFavori = async () => {
    if (!p?.numero) return;
    const suite = favori ? favoris.filter((f) => f.numero !== p.numero) : [...favoris, { nom, numero: p.numero }];
    try {
      await c.executerSilencieux('modifier_reglages', { reglages: { favoris: suite } });
      c.message(favori ? 'Retiré des favoris' : 'Ajouté aux favoris');
    } catch {
      c.message("Les favoris n'ont pas pu être enregistrés.", 'rouge');
    }
  };

  const bloquer = async () => {
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/bloquer', { corps: { compte, bloquer: !bloque }, fonction: 'moderation' });
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? "Le blocage n'est pas encore disponible sur votre service." : r.message, 'rouge');
    retenirDecision(compte, { bloque: !bloque });
    c.message(bloque ? `${nom} est débloqué` : `${nom} est bloqué`);
    setBloque(!bloque);
  };

  return (
    <div class="ecran-acces">
      <Entete titre={p?.nom ?? 'Profil'} retour={c.retour} />
      {echec ? <p class="erreur-formulaire">{echec}</p> : null}
      {p ? (
        <>
          {p.photo ? <img class="photo-profil" src={p.photo} alt="" /> : null}
          {p.identifiant ? <p>{`@${p.identifiant}`}</p> : null}
          {p.depuis ? <p class="aide-acces">{`Sur Tarvenn depuis ${dateCourte(p.depuis)}`}</p> : null}
          {p.dansContacts === false ? <p class="aide-acces">pas dans vos contacts</p> : null}
          <div class="actions-contact">
            {p.numero ? (
              <button class="bouton" onClick={() => c.executer('appeler', { numero: p.numero! }).catch(() => {})}>
                Appeler
              </button>
            ) : null}
            <button class="bouton" onClick={() => c.ouvrir('fil', { cle: `compte:${compte}`, nom: p.nom ?? null }, { onglet: 'discussions' })}>
              Écrire
            </button>
            {p.numero ? (
              <button class="bouton" onClick={() => demanderVisio({ numero: p.numero!, nom, organisation: null })}>
                Vidéo (lien de visio)
              </button>
            ) : null}
            {p.numero ? (
              <button class="bouton" aria-pressed={favori} onClick={() => void basculerFavori()}>
                {favori ? 'Retirer des favoris' : 'Ajouter aux favoris'}
              </button>
            ) : null}
            <button class="bouton" aria-pressed={bloque} onClick={() => void bloquer()}>
              {bloque ? 'Débloquer' : 'Bloquer'}
            </button>
            <button class="bouton" onClick={() => c.ouvrir('signaler', { compte, nom })}>
              Signaler
            </button>
          </div>
        </>
      ) : null}
    </div>
  );
}
