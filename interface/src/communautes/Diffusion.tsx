// The station's broadcast lists: one message to many contacts of the firm's address book, sent from the
// station; contacts without a mobile are left out.
import { useEffect, useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { mobileAccepte } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { useService } from '../contacts/Contacts';
import { lireCarnet, type EntreeCarnet } from '../commun/carnet';
import type { ReponseV2 } from '../services/requetes';
import { useGroupes } from './commun';
import { texteEnvoi } from './regles';
import { sansAccents } from '../commun/format';
import { Avis } from '../commun/annonces';

export const texteDiffusionPoste = "La diffusion part du poste du cabinet : elle s'adresse aux contacts de son carnet.";
const texteListeDisparue = "Cette liste n'existe plus.";

function refusDiffusion(r: ReponseV2<unknown>): string {
  if (r.etat === 'indisponible') return "La liste de diffusion n'est pas encore disponible sur votre service.";
  if (r.etat === 'refus' && r.statut === 404) return texteListeDisparue;
  return r.etat === 'ok' ? '' : r.message;
}

/** The lists section of the communities tab on a station. */
export function ListesDiffusion() {
  const c = useCoquille();
  const { requete } = useService();
  const [listes, setListes] = useState<{ id: string; nom: string; contacts: number }[] | null>(null);
  useEffect(() => {
    void requete<{ listes?: unknown }>('GET', '/diffusion', { fonction: 'diffusion' }).then((r) => {
      const l = r.etat === 'ok' && Array.isArray(r.v?.listes) ? (r.v.listes as Record<string, unknown>[]) : [];
      setListes(l.filter((x) => x && typeof x.id === 'string' && typeof x.nom === 'string').map((x) => ({ id: x.id as string, nom: x.nom as string, contacts: typeof x.contacts === 'number' ? x.contacts : 0 })));
    });
  }, []);
  return (
    <section class="section-contacts" aria-label="Listes du cabinet">
      <header class="rangee">
        <h3>Listes du cabinet</h3>
        <button class="bouton" onClick={() => c.ouvrir('nouvelleDiffusion')}>
          Nouvelle liste
        </button>
      </header>
      <ul>
        {(listes ?? []).map((l) => (
          <li key={l.id}>
            <button class="ligne" onClick={() => c.ouvrir('listeDiffusion', { id: l.id, nom: l.nom })}>
              <span class="titre-ligne">{l.nom}</span> <span class="detail-ligne">{`${l.contacts} contact${l.contacts === 1 ? '' : 's'}`}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function NouvelleDiffusion() {
  const c = useCoquille();
  const { requete } = useService();
  const { poster } = useGroupes();
  const [nom, setNom] = useState('');
  const [q, setQ] = useState('');
  const [carnet, setCarnet] = useState<EntreeCarnet[]>([]);
  const [choisis, setChoisis] = useState<Set<string>>(new Set());
  const [refus, setRefus] = useState<string | null>(null);
  useEffect(() => {
    if (c.transport === 'poste') void requete('GET', '/carnet').then((r) => r.etat === 'ok' && setCarnet(lireCarnet(r.v)));
  }, [c.transport]);
  const t = sansAccents(q.trim());
  const chiffres = q.replace(/\D/g, '');
  const visibles = carnet.filter((k) => !t || sansAccents(`${k.nom} ${k.societe ?? ''}`).includes(t) || (chiffres.length > 1 && (k.numero ?? '').replace(/\D/g, '').includes(chiffres)));

  const creer = async () => {
    if (!nom.trim()) return setRefus('Le nom est obligatoire');
    if (!choisis.size) return setRefus('Choisissez au moins un contact.');
    const r = await poster<{ id?: unknown }>('/diffusion', null, { nom: nom.trim(), contacts: [...choisis] }, 'diffusion');
    if (r.etat !== 'ok') return setRefus(refusDiffusion(r));
    setRefus(null);
    if (typeof r.v?.id === 'string') c.ouvrir('listeDiffusion', { id: r.v.id, nom: nom.trim() });
  };

  return (
    <PorteFonction fonction="diffusion" quoi="La liste de diffusion" titre="Nouvelle liste">
      <div class="ecran-acces ecran-groupe">
        <Entete titre="Nouvelle liste" retour={c.retour} />
        <p class="aide-acces">{texteDiffusionPoste}</p>
        {c.transport === 'poste' ? (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void creer();
            }}
          >
            <input aria-label="Nom de la liste" placeholder="Nom de la liste (ex. Clients auto)" value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
            <section class="section-contacts" aria-label="Le carnet du cabinet">
              <h3>Le carnet du cabinet</h3>
              <input type="search" aria-label="Nom, société ou numéro" placeholder="Nom, société ou numéro" value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} />
              <ul>
                {visibles.map((k) => {
                  const mobile = k.numero !== null && mobileAccepte(k.numero);
                  return (
                    <li key={k.id}>
                      <label class="case">
                        <input
                          type="checkbox"
                          disabled={!mobile}
                          checked={choisis.has(k.id)}
                          onChange={(e) => {
                            const s = new Set(choisis);
                            if ((e.target as HTMLInputElement).checked) s.add(k.id);
                            else s.delete(k.id);
                            setChoisis(s);
                          }}
                        />
                        <span>
                          {k.nom} <span class="detail-ligne">{mobile ? k.numero : 'sans mobile'}</span>
                        </span>
                      </label>
                    </li>
                  );
                })}
              </ul>
            </section>
            <Refus texte={refus} />
            <button class="bouton vert" type="submit">
              Créer la liste
            </button>
          </form>
        ) : null}
      </div>
    </PorteFonction>
  );
}

export function ListeDiffusion({ id, nom }: { id: string; nom: string }) {
  const c = useCoquille();
  const { poster } = useGroupes();
  const [texte, setTexte] = useState('');
  const [apercu, setApercu] = useState<string | null>(null);
  const [statut, setStatut] = useState<string[] | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const nombre = (v: unknown) => (typeof v === 'number' ? v : 0);

  const envoyer = async (etape: 'apercu' | 'envoyer') => {
    if (!texte.trim()) return setRefus('Écrivez le message à envoyer.');
    const r = await poster<Record<string, unknown>>(`/diffusion/${etape}`, id, { texte }, 'diffusion');
    if (r.etat !== 'ok') return setRefus(refusDiffusion(r));
    setRefus(null);
    if (etape === 'apercu') return setApercu(`${nombre(r.v?.destinataires)} destinataire${nombre(r.v?.destinataires) === 1 ? '' : 's'} · ${nombre(r.v?.exclus)} exclu${nombre(r.v?.exclus) === 1 ? '' : 's'}`);
    const lignes = [texteEnvoi(nombre(r.v?.envoyes), nombre(r.v?.exclus))];
    if (r.v?.simule === true) lignes.push('Envoi simulé : les SMS du service sont en mode test, rien n’est parti.');
    setStatut(lignes);
  };

  return (
    <PorteFonction fonction="diffusion" quoi="La liste de diffusion" titre={nom || 'Liste de diffusion'}>
      <div class="ecran-acces ecran-groupe">
        <Entete titre={nom || 'Liste de diffusion'} retour={c.retour} />
        <p class="aide-acces">{texteDiffusionPoste}</p>
        <label>
          Message
          <textarea value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
        </label>
        {apercu ? <p class="detail-ligne">{apercu}</p> : null}
        {statut ? statut.map((l) => <Avis key={l} texte={l} role="status" />) : null}
        <Refus texte={refus} />
        <div class="actions-contact">
          <button class="bouton" onClick={() => void envoyer('apercu')}>
            Aperçu
          </button>
          <button class="bouton vert" onClick={() => void envoyer('envoyer')}>
            Envoyer
          </button>
        </div>
      </div>
    </PorteFonction>
  );
}
