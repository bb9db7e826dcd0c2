// The video layer of the page: the incoming video card with its chime, the outgoing card while it rings,
// the banner of the open room, and the card that sends a client a room link. Every path that opens a
// room goes through `ouvrirSalle`, which refuses, or asks before the core holds the phone calls for the room.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { fileAutorisations } from '../contexte/autorisations';
import { backend } from '../pont/backend';
import { lireInstantane } from '../pont/instantane';
import { texteErreur } from '../pont/lectures';
import type { ResultatDe } from '../pont/types';
import { estPoste, numeroPoste } from '../commun/format';
import { surDemandeVisio, type DemandeVisio } from './demandes';
import { jouerCarillon } from './carillon';
import * as V from './visio';
import { Avis } from '../commun/annonces';

interface Salle {
  appel: string | null;
  nom: string;
  poste: string | null;
}

interface Sortant {
  appel: string;
  nom: string;
  etat: string;
  phrase: string | null;
}

interface Question {
  resoudre: (oui: boolean) => void;
}

const attendre = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function SurcoucheVisio() {
  const c = useCoquille();
  const b = backend();
  const [entrants, setEntrants] = useState<V.VisioEntrante[]>([]);
  const [connexion, setConnexion] = useState<string | null>(null);
  const [sortant, setSortant] = useState<Sortant | null>(null);
  const [salle, setSalle] = useState<Salle | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const [client, setClient] = useState<DemandeVisio | null>(null);
  const annule = useRef<(() => void) | null>(null);
  const appelsRef = useRef(c.instantane.appels ?? []);
  appelsRef.current = c.instantane.appels ?? [];
  const annuaire = c.instantane.annuaire;
  const standard = c.instantane.standard;
  const entrantsRef = useRef(entrants);
  entrantsRef.current = entrants;
  const sortantRef = useRef(sortant);
  sortantRef.current = sortant;

  // The incoming list: read at start, then followed; dropped 35 s after it last changed.
  useEffect(() => {
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    const recevoir = (liste: unknown) => {
      setEntrants(V.lireEntrants(liste, annuaire));
      if (minuteur) clearTimeout(minuteur);
      minuteur = setTimeout(() => setEntrants([]), V.listeEntranteMs);
    };
    b.appeler('visio_entrants', {}).then(recevoir, () => {});
    const arret = b.surVisio((n) => {
      if (n.genre === 'entrants') recevoir(n.entrants);
      else if (n.genre === 'accepter') accepter(n.appel, false);
      else if (n.genre === 'fermee') setSalle((s) => (s && (!n.appel || s.appel === n.appel) ? null : s));
    });
    return () => {
      arret();
      if (minuteur) clearTimeout(minuteur);
    };
  }, [b]);

  const affiche = V.entrantAffiche(entrants, c.instantane.appels ?? []);
  const carillonJoue = useRef<string | null>(null);
  useEffect(() => {
    if (affiche && carillonJoue.current !== affiche.appel) {
      carillonJoue.current = affiche.appel;
      jouerCarillon(0.7);
    }
  }, [affiche?.appel]);

  // Start requests from the dial pad, the call screen and the cards.
  useEffect(
    () =>
      surDemandeVisio((d) => {
        const choix = V.choixVideo(d.numero, standard?.configure === true);
        if (choix.genre === 'refus') c.message(choix.texte);
        else if (choix.genre === 'client') setClient({ ...d, numero: choix.numero });
        else appelerCollegue(choix.cible, d);
      }),
    [standard?.configure, c.message],
  );

  // A phone call that comes in on the room's station is hung up.
  useEffect(() => {
    if (!salle?.poste) return;
    for (const a of c.instantane.appels ?? [])
      if (a.phase === 'sonne' && typeof a.numero === 'string' && estPoste(a.numero) && numeroPoste(a.numero) === salle.poste)
        b.appeler('raccrocher', { id: a.id }).catch(() => {});
  }, [c.instantane.appels, salle?.poste]);

  // The open room: wait on its state; forget it when the call is over.
  useEffect(() => {
    if (!salle?.appel) return;
    let actif = true;
    const id = salle.appel;
    (async () => {
      while (actif) {
        const debut = Date.now();
        let echec = false;
        try {
          const r = V.lireAppelVisio(await b.appeler('visio_etat', { id, attendre: 25, etat: 'accepte' }));
          if (!actif) return;
          if (r && r.etat !== 'accepte' && r.etat !== 'sonne') {
            setSalle(null);
            return;
          }
        } catch {
          echec = true;
        }
        const pause = V.pauseSalle(Date.now() - debut, echec);
        if (pause) await attendre(pause);
      }
    })();
    return () => {
      actif = false;
    };
  }, [salle?.appel]);

  const demanderCamera = async () => (await fileAutorisations().demander('camera', false, () => b.appeler('autoriser_visio', { demander: true }).catch(() => {}))) === 'fait';

  const demander = () => new Promise<boolean>((resoudre) => setQuestion({ resoudre }));

  async function ouvrirSalle(lien: string, appel: string | null, nom: string, poste: string | null, audioSeul: boolean): Promise<boolean> {
    const raccrocherVisio = () => appel && b.appeler('visio_geste', { id: appel, geste: 'raccrocher' }).catch(() => {});
    let appels = appelsRef.current;
    try {
      const i = lireInstantane(await b.appeler('etat', {}));
      if (Array.isArray(i?.appels)) appels = i.appels;
    } catch {
      // The last snapshot holds.
    }
    const d = V.decisionSalle(appels, poste);
    if (d.genre === 'refus') {
      c.message(d.texte, 'rouge');
      raccrocherVisio();
      return false;
    }
    if (d.demander.length && !(await demander())) {
      raccrocherVisio();
      return false;
    }
    // One intent: the core holds the calls the user agreed to, then opens the room; when the room does not
    // open it takes them back, and its text says so.
    const tenir = [...d.tenir, ...d.demander];
    try {
      await b.appeler('ouvrir_salle_visio', { lien, appel, audioSeul, nom, poste, espace: 'poste', ...(tenir.length ? { tenir } : {}) });
    } catch (e) {
      c.message(texteErreur(e) || "La visio n'a pas pu s'ouvrir.", 'rouge');
      raccrocherVisio();
      return false;
    }
    setSalle({ appel, nom, poste });
    return true;
  }

  async function accepter(id: string, audioSeul: boolean) {
    const e = entrantsRef.current.find((x) => x.appel === id) ?? { appel: id, nom: '', poste: null };
    if (!(await demanderCamera())) return;
    setConnexion(id);
    let r: V.AppelVisio | null = null;
    try {
      r = V.lireAppelVisio(await b.appeler('visio_geste', { id, geste: 'accepter' }));
    } catch (err) {
      c.message(texteErreur(err) || 'Cet appel vidéo n’est plus disponible.', 'rouge');
    }
    setConnexion(null);
    setEntrants((l) => l.filter((x) => x.appel !== id));
    if (!r) return;
    if (r.etat === 'accepte' && r.lien) await ouvrirSalle(r.lien, id, e.nom, e.poste, audioSeul);
    else c.message(V.texteEtatVisio(r.etat, e.nom) ?? 'Cet appel vidéo n’est plus disponible.');
  }

  function refuser(e: V.VisioEntrante) {
    setEntrants((l) => l.filter((x) => x.appel !== e.appel));
    b.appeler('visio_geste', { id: e.appel, geste: 'refuser' }).catch(() => {});
  }

  async function appelerCollegue(cible: string, d: DemandeVisio) {
    if (sortantRef.current) return;
    if (!(await demanderCamera())) return;
    const nom = V.nomCollegue(d.nom, cible, annuaire);
    let r: V.AppelVisio | null;
    try {
      r = V.lireAppelVisio(await b.appeler('visio_appeler', { cible, organisation: d.organisation ?? '' }));
    } catch (e) {
      c.message(texteErreur(e) || 'Appel vidéo impossible.', 'rouge');
      return;
    }
    if (!r || r.etat !== 'sonne') {
      c.message((r && V.texteEtatVisio(r.etat, nom)) || 'Appel vidéo impossible.');
      return;
    }
    const id = r.appel;
    setSortant({ appel: id, nom, etat: 'sonne', phrase: null });
    c.message(`Appel vidéo : ça sonne chez ${nom}…`);
    let parUtilisateur = false;
    const arret = new Promise<'arret'>((resoudre) => {
      annule.current = () => {
        parUtilisateur = true;
        resoudre('arret');
      };
    });
    const debut = Date.now();
    let fin: V.AppelVisio | null = null;
    while (!fin) {
      const reste = V.sonnerieSortanteMs - (Date.now() - debut);
      if (reste <= 0) {
        b.appeler('visio_geste', { id, geste: 'annuler' }).catch(() => {});
        fin = { appel: id, etat: 'manque', lien: null };
        break;
      }
      const lecture = b.appeler('visio_etat', { id, attendre: 25, etat: 'sonne' }).then(
        (v) => V.lireAppelVisio(v) ?? 'echec',
        () => 'echec' as const,
      );
      const issue = await Promise.race([lecture, arret, attendre(reste).then(() => 'delai' as const)]);
      if (issue === 'arret') {
        b.appeler('visio_geste', { id, geste: 'annuler' }).catch(() => {});
        fin = { appel: id, etat: 'annule', lien: null };
      } else if (issue === 'echec') await Promise.race([attendre(V.reessaiEtatMs), arret]);
      else if (issue !== 'delai' && issue.etat !== 'sonne') fin = issue;
    }
    annule.current = null;
    if (!parUtilisateur && fin.etat === 'accepte' && fin.lien) {
      setSortant(null);
      await ouvrirSalle(fin.lien, id, nom, cible, false);
      return;
    }
    setSortant({ appel: id, nom, etat: fin.etat, phrase: V.texteEtatVisio(parUtilisateur ? 'annule' : fin.etat, nom) ?? 'Appel vidéo terminé.' });
    setTimeout(() => setSortant((s) => (s?.appel === id ? null : s)), V.affichageFinMs);
  }

  const raccrocher = () => {
    const s = salle;
    setSalle(null);
    if (s?.appel) b.appeler('visio_geste', { id: s.appel, geste: 'raccrocher' }).catch(() => {});
    b.appeler('fermer_salle_visio', {}).catch(() => {});
  };

  return (
    <>
      {affiche && !sortant ? <CarteEntrante e={affiche} connexion={connexion === affiche.appel} accepter={accepter} refuser={refuser} annuaire={annuaire} /> : null}
      {sortant ? (
        <div class="carte-visio" role="dialog" aria-label="Appel vidéo">
          <h2>Appel vidéo</h2>
          <p class="appelant">{sortant.nom}</p>
          {sortant.phrase ? (
            <Avis texte={sortant.phrase} role="status" />
          ) : (
            <>
              <p>Ça sonne…</p>
              <button
                class="bouton rouge"
                aria-label="Annuler l’appel vidéo"
                onKeyDown={(e) => e.key === 'Escape' && annule.current?.()}
                onClick={() => annule.current?.()}
                ref={(el) => el?.focus()}
              >
                Annuler
              </button>
            </>
          )}
        </div>
      ) : null}
      {salle ? (
        <Avis texte={`En visio avec ${salle.nom}`} role="status" balise="div" classe="banniere visio-ouverte">
          <span>{`En visio avec ${salle.nom}`}</span>
          <button class="lien" onClick={raccrocher}>
            Raccrocher
          </button>
        </Avis>
      ) : null}
      {question ? (
        <div class="carte-visio" role="dialog" aria-label="Mettre l'appel en attente pour la visio ?">
          <p>Mettre l'appel en attente pour la visio ?</p>
          <div class="rangee">
            <button
              class="lien"
              onClick={() => {
                setQuestion(null);
                question.resoudre(false);
              }}
            >
              Annuler
            </button>
            <button
              class="bouton vert"
              onClick={() => {
                setQuestion(null);
                question.resoudre(true);
              }}
            >
              Mettre en attente
            </button>
          </div>
        </div>
      ) : null}
      {client ? <CarteVisioClient demande={client} fermer={() => setClient(null)} ouvrirSalle={ouvrirSalle} /> : null}
    </>
  );
}

function CarteEntrante({
  e,
  connexion,
  accepter,
  refuser,
  annuaire,
}: {
  e: V.VisioEntrante;
  connexion: boolean;
  accepter: (id: string, audioSeul: boolean) => void;
  refuser: (e: V.VisioEntrante) => void;
  annuaire: unknown;
}) {
  const c = useCoquille();
  const carte = useRef<HTMLDivElement>(null);
  const agence = V.agenceCollegue(e.poste, annuaire);
  useEffect(() => {
    carte.current?.querySelector<HTMLButtonElement>('button.vert')?.focus();
  }, [e.appel]);
  const clavier = (ev: KeyboardEvent) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      refuser(e);
    } else if (ev.key === 'Enter' && !(ev.target instanceof HTMLButtonElement)) {
      ev.preventDefault();
      accepter(e.appel, false);
    } else if (ev.key === 'ArrowRight' || ev.key === 'ArrowLeft') {
      const boutons = Array.from(carte.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
      const i = boutons.indexOf(document.activeElement as HTMLButtonElement);
      const suivant = boutons[(i + (ev.key === 'ArrowRight' ? 1 : boutons.length - 1)) % boutons.length];
      suivant?.focus();
      ev.preventDefault();
    }
  };
  return (
    <div class="carte-visio entrante" role="dialog" aria-label="Appel vidéo Tarvenn" ref={carte} onKeyDown={clavier}>
      <p class="surtitre">Appel vidéo Tarvenn</p>
      <p class="appelant">{e.nom}</p>
      <p>{`${agence ? `${agence} · ` : ''}vous appelle en vidéo`}</p>
      {connexion ? (
        <Avis texte="Connexion…" role="status" />
      ) : (
        <div class="rangee">
          <button
            class="bouton"
            onClick={() => {
              refuser(e);
              if (e.poste) c.ouvrir('fil', { cle: `direct:poste:${e.poste}` }, { onglet: 'discussions' });
            }}
          >
            Message
          </button>
          <button class="bouton" onClick={() => accepter(e.appel, true)}>
            Audio seul
          </button>
          <button class="bouton rouge" aria-label="Refuser l’appel vidéo" onClick={() => refuser(e)}>
            Refuser
          </button>
          <button class="bouton vert" aria-label="Accepter l’appel vidéo" onClick={() => accepter(e.appel, false)}>
            Accepter
          </button>
        </div>
      )}
    </div>
  );
}

interface Canaux {
  fiche: boolean;
  sms: boolean;
  email: boolean;
}

function CarteVisioClient({
  demande,
  fermer,
  ouvrirSalle,
}: {
  demande: DemandeVisio;
  fermer: () => void;
  ouvrirSalle: (lien: string, appel: string | null, nom: string, poste: string | null, audioSeul: boolean) => Promise<boolean>;
}) {
  const c = useCoquille();
  const b = backend();
  const [canaux, setCanaux] = useState<Canaux | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const org = demande.organisation ? { organisation: demande.organisation } : {};
  useEffect(() => {
    b.appeler('visio_canaux', { numero: demande.numero, ...org }).then(
      (r) => setCanaux({ fiche: !!r?.fiche, sms: r?.sms === true, email: r?.email === true }),
      (e) => {
        c.message(texteErreur(e), 'rouge');
        fermer();
      },
    );
  }, [demande.numero]);

  const envoyer = async (canal: 'sms' | 'email' | 'lien') => {
    setEnvoi(true);
    let r: ResultatDe<'visio_client'> | null = null;
    try {
      r = await b.appeler('visio_client', { numero: demande.numero, canal, ...org });
    } catch (e) {
      c.message(texteErreur(e), 'rouge');
    }
    setEnvoi(false);
    if (!r) return;
    if (canal === 'lien' && typeof r.lienInvite === 'string') {
      try {
        await navigator.clipboard.writeText(r.lienInvite);
        c.message('Lien de la visio copié');
      } catch {
        c.message('Copie refusée par le système', 'rouge');
      }
    }
    fermer();
    const lien = typeof r.lienMembre === 'string' ? r.lienMembre : null;
    const ouverte = lien ? await ouvrirSalle(lien, null, demande.nom, null, false) : false;
    if (canal !== 'lien') c.message(ouverte ? 'Lien de visio envoyé.' : "La visio n'a pas pu s'ouvrir.", ouverte ? 'neutre' : 'rouge');
    else if (!ouverte) c.message("La visio n'a pas pu s'ouvrir.", 'rouge');
  };

  return (
    <div class="carte-visio client" role="dialog" aria-label="Visio avec ce client">
      <h2>Visio avec ce client</h2>
      {!canaux ? (
        <p>Lecture de la fiche…</p>
      ) : !canaux.fiche ? (
        <p>Aucune fiche ne porte ce numéro.</p>
      ) : (
        <>
          <p>Le client reçoit un lien : il touche le lien et il est dans la visio, sans rien installer. Rien n’est enregistré.</p>
          <h3>Envoyer le lien</h3>
          {envoi ? <Avis texte="Envoi…" role="status" /> : null}
          <button class="ligne" disabled={envoi || !canaux.sms} onClick={() => envoyer('sms')}>
            <span class="titre-ligne">Par SMS au mobile de la fiche</span>
            {!canaux.sms ? <span class="detail-ligne">Pas de numéro de mobile sur la fiche.</span> : null}
          </button>
          <button class="ligne" disabled={envoi || !canaux.email} onClick={() => envoyer('email')}>
            <span class="titre-ligne">Par e-mail à l’adresse de la fiche</span>
            {!canaux.email ? <span class="detail-ligne">Pas d’adresse e-mail sur la fiche.</span> : null}
          </button>
          <button class="ligne" disabled={envoi} onClick={() => envoyer('lien')}>
            <span class="titre-ligne">Copier le lien du client</span>
          </button>
        </>
      )}
      <button class="lien" onClick={fermer}>
        Fermer
      </button>
    </div>
  );
}
