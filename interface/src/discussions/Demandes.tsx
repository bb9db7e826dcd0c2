// Message requests: conversations opened by people outside the contacts, listed by the service with the
// member `demande` until the user answers; each opens as the service's thread, in either space. Accepting or
// refusing posts /conversation/etat; blocking posts /bloquer; reporting opens the report screen.
import { useEffect, useState } from 'preact/hooks';
import { Entete } from '../commun/champs';
import { identifiantSur } from '../services/requetes';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { requeteV2, type OptionsRequete, type ReponseV2 } from '../services/requetes';
import { repondreDemande, texteDemandesAbsentes } from './demandeFil';
import { retenirDecision } from '../espace/relation';
import { apercuLigne } from './fils';
import { Avis } from '../commun/annonces';

export interface Demande {
  id: string;
  nom: string;
  de: { nom: string; compte: string | null };
  /** The group the sender invites the user into, null for a direct message. */
  groupe: string | null;
  /** What the sender last wrote, flattened to one line of plain text (its links stay text), null when unknown. */
  apercu: string | null;
}

/** The pending requests of a GET /conversations answer; an entry without a usable id is left out. */
export function lireDemandes(v: unknown): Demande[] {
  const liste = (v as { conversations?: unknown } | null)?.conversations;
  if (!Array.isArray(liste)) return [];
  return liste.flatMap((x) => {
    const o = x as Record<string, unknown> | null;
    const d = o?.demande as Record<string, unknown> | null | undefined;
    if (!o || !d || typeof d !== 'object' || !identifiantSur(o.id)) return [];
    const de = (d.de ?? {}) as Record<string, unknown>;
    const nom = typeof de.nom === 'string' && de.nom ? de.nom : typeof o.nom === 'string' ? o.nom : '';
    const dernier = (o.dernier ?? null) as Record<string, unknown> | null;
    const texte = typeof dernier?.texte === 'string' ? apercuLigne(null, dernier.texte).trim() : '';
    return [
      {
        id: o.id,
        nom: typeof o.nom === 'string' ? o.nom : nom,
        de: { nom, compte: identifiantSur(de.compte) ? de.compte : null },
        groupe: typeof d.groupe === 'string' && d.groupe ? d.groupe : null,
        apercu: texte || null,
      },
    ];
  });
}

export function Demandes() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const requete = <T,>(methode: string, chemin: string, options: OptionsRequete = {}): Promise<ReponseV2<T>> =>
    requeteV2<T>(c.executerSilencieux, c.capacites, c.transport, methode, `${base}${chemin}`, options);
  const [demandes, setDemandes] = useState<Demande[] | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);

  const relire = async () => {
    const r = await requete('GET', '/conversations');
    if (r.etat === 'ok') {
      setErreur(null);
      setDemandes(lireDemandes(r.v));
    } else setErreur(r.etat === 'indisponible' ? texteDemandesAbsentes : r.message);
  };
  useEffect(() => {
    void relire();
  }, []);

  const repondre = async (d: Demande, demande: 'acceptee' | 'refusee') => {
    const r = await repondreDemande(requete, d.id, c.transport, demande);
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? texteDemandesAbsentes : r.message, 'rouge');
    // The sender of an accepted request is one the user knows from now on: their links and pictures open.
    if (demande === 'acceptee' && d.de.compte) retenirDecision(d.de.compte, { demandeAcceptee: true });
    await relire();
    if (demande === 'refusee') return c.bandeau(`Demande de ${d.de.nom} refusée.`);
    c.ouvrir('fil', { cle: `groupe:${d.id}`, nom: d.nom, service: true }, { onglet: 'discussions' });
  };

  const bloquer = async (d: Demande) => {
    if (!d.de.compte) return;
    const r = await requeteV2(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/bloquer', { corps: { compte: d.de.compte, bloquer: true }, fonction: 'moderation' });
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? "Le blocage n'est pas encore disponible sur votre service." : r.message, 'rouge');
    retenirDecision(d.de.compte, { bloque: true });
    c.bandeau(`${d.de.nom} est bloqué`);
    await relire();
  };

  return (
    <PorteFonction fonction="demandesMessage" quoi="Les demandes de message" accord="fp" titre="Demandes de message">
      <div class="liste demandes-message">
        <Entete titre="Demandes de message" retour={c.retour} />
        <p class="detail-ligne">Ces personnes ne sont pas dans vos contacts</p>
        {erreur ? <Avis texte={erreur} role="alert" /> : null}
        {demandes && !demandes.length ? (
          <div class="vide-liste">
            <p>Aucune demande en attente</p>
            <p class="detail-ligne">Les messages de personnes que vous ne connaissez pas encore arrivent ici.</p>
          </div>
        ) : null}
        <ul class="lignes-fils" aria-label="Demandes en attente">
          {(demandes ?? []).map((d) => (
            <li key={d.id} class="demande">
              <button class="lien titre-ligne" onClick={() => c.ouvrir('fil', { cle: `groupe:${d.id}`, nom: d.nom, service: true }, { onglet: 'discussions' })}>
                {d.de.nom}
              </button>
              {d.groupe ? <span class="detail-ligne">{`Vous invite dans « ${d.groupe} »`}</span> : null}
              {d.apercu ? <span class="detail-ligne apercu-demande">{d.apercu}</span> : null}
              <span class="rangee">
                <button class="bouton" onClick={() => void repondre(d, 'refusee')}>
                  Refuser
                </button>
                <button class="bouton vert" onClick={() => void repondre(d, 'acceptee')}>
                  Accepter
                </button>
                {d.de.compte ? (
                  <>
                    <button class="lien" onClick={() => void bloquer(d)}>
                      Bloquer
                    </button>
                    <button class="lien" onClick={() => c.ouvrir('signaler', { compte: d.de.compte, nom: d.de.nom, conversation: d.id })}>
                      Signaler
                    </button>
                  </>
                ) : null}
              </span>
            </li>
          ))}
        </ul>
      </div>
    </PorteFonction>
  );
}
