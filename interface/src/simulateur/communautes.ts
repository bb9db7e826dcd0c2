// The simulated group side of the messaging service, on both transports: communities with their
// announcements and groups, groups with members and admin settings, invitation links, group calls and the
// station's broadcast lists. Fixed values give each refusal: in "Conseil" the user is not an admin (adding,
// settings, infos and links are refused), "Sinistres" is joined on request, "Tout le cabinet" has 13 members,
// "Permanence" has no video room, a group named "Sans photo" refuses its photo, one named "Hors réseau" is
// not attached to its community, "Covoiturage" and "Sport" carry ids unfit for a request, and broadcast
// lists exist only on the station. Direct conversations are made with the people below only, one per person.
import type { ReponseSimulee } from './services';
import { sansAccents } from '../commun/format';
import { parametreTexte as parametre } from './services';

type Corps = Record<string, unknown>;

interface MembreSimule {
  participant: string;
  nom: string;
  role: 'admin' | 'membre';
}

interface ConversationSimulee {
  id: string;
  genre: 'groupe' | 'communaute';
  nom: string;
  description: string;
  communauteId: string | null;
  membres: MembreSimule[];
  ajoutParAdmins: boolean;
  infosParAdmins: boolean;
  envoiParAdmins: boolean;
  entree: 'ouverte' | 'demande';
  annonces: { texte: string }[];
  visio: boolean;
  lien: string | null;
  photo: boolean;
  /** The end of a mute (null: for good), or null when not muted. */
  silence: { jusqua: string | null } | null;
}

interface ListeSimulee {
  id: string;
  nom: string;
  contacts: string[];
}

const moi = 'moi';

/** The people the member search finds. */
const personnes = [
  { id: 'c-yann', nom: 'Yann Kerbrat', identifiant: 'yann.kerbrat', numero: '+33611111111' },
  { id: 'c-morgane', nom: 'Morgane Le Goff', identifiant: 'morgane.legoff', numero: '+33622222222' },
  { id: 'c-gwen', nom: 'Gwen Le Bihan', identifiant: 'gwen.lebihan', numero: '+33687654321' },
  { id: 'c-anne', nom: 'Anne Riou', identifiant: 'anne.riou', numero: '+33633333333' },
];

function membre(participant: string, nom: string, role: 'admin' | 'membre' = 'membre'): MembreSimule {
  return { participant, nom, role };
}

function conversation(x: Partial<ConversationSimulee> & Pick<ConversationSimulee, 'id' | 'nom'>): ConversationSimulee {
  return {
    genre: 'groupe',
    description: '',
    communauteId: null,
    membres: [membre(moi, 'Vous', 'admin')],
    ajoutParAdmins: false,
    infosParAdmins: false,
    envoiParAdmins: false,
    entree: 'ouverte',
    annonces: [],
    visio: true,
    lien: null,
    photo: false,
    silence: null,
    ...x,
  };
}

const refusAdmins = { statut: 403, corps: { code: 'ADMINS' } };

export class CommunautesSimulees {
  private conversations: ConversationSimulee[] = [
    conversation({
      id: 'cm-reseau',
      genre: 'communaute',
      nom: 'Réseau Cornouaille',
      description: 'Les agences du réseau',
      membres: [membre(moi, 'Vous'), membre('c-anne', 'Anne Riou', 'admin')],
      annonces: [{ texte: 'Réunion du réseau jeudi à 9 h' }],
    }),
    conversation({
      id: 'g-equipe',
      nom: 'Équipe Quimper',
      communauteId: 'cm-reseau',
      membres: [membre(moi, 'Vous', 'admin'), membre('c-yann', 'Yann Kerbrat'), membre('c-morgane', 'Morgane Le Goff')],
    }),
    conversation({
      id: 'g-conseil',
      nom: 'Conseil',
      communauteId: 'cm-reseau',
      membres: [membre(moi, 'Vous'), membre('c-anne', 'Anne Riou', 'admin')],
      ajoutParAdmins: true,
      infosParAdmins: true,
      envoiParAdmins: true,
    }),
    conversation({ id: 'g-sinistres', nom: 'Sinistres', communauteId: 'cm-reseau', membres: [membre('c-anne', 'Anne Riou', 'admin')], entree: 'demande' }),
    conversation({ id: 'g-auto', nom: 'Auto', communauteId: 'cm-reseau', membres: [membre('c-anne', 'Anne Riou', 'admin')] }),
    conversation({ id: 'g-covoit/..', nom: 'Covoiturage', communauteId: 'cm-reseau', membres: [membre('c-anne', 'Anne Riou', 'admin')] }),
    conversation({ id: 'g sport', nom: 'Sport', communauteId: 'cm-reseau', membres: [membre('c-anne', 'Anne Riou', 'admin')] }),
    conversation({
      id: 'g-cabinet',
      nom: 'Tout le cabinet',
      membres: [membre(moi, 'Vous', 'admin'), ...Array.from({ length: 12 }, (_, i) => membre(`c-${i + 1}`, `Collègue ${i + 1}`))],
    }),
    conversation({ id: 'g-permanence', nom: 'Permanence', membres: [membre(moi, 'Vous', 'admin'), membre('c-yann', 'Yann Kerbrat')], visio: false }),
    // A group where the user writes without being an admin: what only admins may do is refused there.
    conversation({ id: 'g-agents', nom: 'Agents du réseau', membres: [membre(moi, 'Vous'), membre('c-anne', 'Anne Riou', 'admin'), membre('c-yann', 'Yann Kerbrat')] }),
  ];
  /** Message requests from people outside the contacts: a direct message and a group invitation. */
  private demandes: { id: string; genre: 'direct' | 'groupe'; nom: string; demande: { de: { nom: string; compte: string }; groupe: string | null } }[] = [
    { id: 'dm-erwan', genre: 'direct', nom: 'Erwan Caradec', demande: { de: { nom: 'Erwan Caradec', compte: 'c-erwan' }, groupe: null } },
    { id: 'g-voisins', genre: 'groupe', nom: 'Commerçants du port', demande: { de: { nom: 'Soazig Nédélec', compte: 'c-soazig' }, groupe: 'Commerçants du port' } },
  ];
  private listes: ListeSimulee[] = [{ id: 'l-auto', nom: 'Clients auto', contacts: ['k1'] }];
  /** The direct conversations by the other person's account, with the texts sent in them. */
  private directes = new Map<string, { id: string; textes: string[] }>();
  private compteur = 0;

  /** The muted conversations, with the end of each mute (null: for good). */
  silences(): { id: string; jusqua: string | null }[] {
    return this.conversations.flatMap((c) => (c.silence ? [{ id: c.id, jusqua: c.silence.jusqua }] : []));
  }

  private trouver(id: unknown): ConversationSimulee | undefined {
    return this.conversations.find((c) => c.id === id);
  }

  private suivant(prefixe: string): string {
    this.compteur += 1;
    return `${prefixe}-${this.compteur}`;
  }

  private estAdmin(c: ConversationSimulee): boolean {
    return c.membres.some((m) => m.participant === moi && m.role === 'admin');
  }

  private resume(c: ConversationSimulee) {
    const groupes = this.conversations.filter((g) => g.communauteId === c.id);
    return {
      id: c.id,
      genre: c.genre,
      nom: c.nom,
      description: c.description,
      communauteId: c.communauteId,
      nbMembres: c.membres.length + (c.genre === 'communaute' ? 46 : 0),
      nbGroupes: groupes.length,
      derniereAnnonce: c.annonces[c.annonces.length - 1] ?? null,
    };
  }

  private detail(c: ConversationSimulee) {
    return {
      ...this.resume(c),
      membres: c.membres.map((m) => ({ ...m, moi: m.participant === moi })),
      ajoutParAdmins: c.ajoutParAdmins,
      infosParAdmins: c.infosParAdmins,
      envoiParAdmins: c.envoiParAdmins,
      entree: c.entree,
      annonces: c.annonces,
      silencieux: c.silence !== null,
      silenceJusqua: c.silence?.jusqua ?? null,
      groupes: this.conversations
        .filter((g) => g.communauteId === c.id)
        .map((g) => ({ id: g.id, nom: g.nom, rejoint: g.membres.some((m) => m.participant === moi), entree: g.entree })),
      peut: this.peut(c),
    };
  }

  /** What the user may do in a group's thread: everything a member may, unless only admins send there. */
  private peut(c: ConversationSimulee): Record<string, boolean> {
    const membre = c.membres.some((m) => m.participant === moi);
    if (c.genre !== 'groupe' || !membre || (c.envoiParAdmins && !this.estAdmin(c))) return {};
    return { ecrire: true, silencieux: true, programmer: true, pieces: true, vocal: true, sondage: true, position: true, epingler: true, transferer: true, mentions: true, resume: true };
  }

  route(methode: string, chemin: string, args: Corps): ReponseSimulee | null {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m) return null;
    const poste = m[1] === 'postes';
    const corps = (args.corps ?? {}) as Corps;
    const cle = `${methode.toUpperCase()} ${m[2]}`;
    if (cle.endsWith(' /diffusion') || cle.includes(' /diffusion/')) return poste ? this.diffusion(cle, corps) : { statut: 404, corps: {} };
    switch (cle) {
      case 'POST /trouver': {
        const q = sansAccents(String(corps.q ?? '').replace(/^@/, ''));
        if (!q) return { statut: 200, corps: { resultats: [] } };
        const chiffres = q.replace(/\D/g, '');
        const trouves = personnes.filter((p) => sansAccents(p.nom).includes(q) || p.identifiant.includes(q) || (chiffres.length > 5 && p.numero.endsWith(chiffres.slice(-9))));
        return { statut: 200, corps: { resultats: trouves.map(({ id, nom, identifiant }) => ({ id, nom, identifiant })) } };
      }
      case 'GET /conversations':
        return {
          statut: 200,
          corps: {
            conversations: [
              ...this.conversations.filter((c) => c.genre === 'communaute' || c.membres.some((x) => x.participant === moi)).map((c) => this.resume(c)),
              ...this.demandes.map((d) => ({ ...d, demande: { ...d.demande, de: { ...d.demande.de } } })),
            ],
          },
        };
      case 'POST /conversation/etat': {
        // The answer to a message request: accepted or refused, it leaves the requests.
        const i = this.demandes.findIndex((d) => d.id === corps.id);
        if (i < 0 || (corps.demande !== 'acceptee' && corps.demande !== 'refusee')) return null;
        const [d] = this.demandes.splice(i, 1);
        // Accepted, a request becomes a conversation the user is a member of (a direct one too).
        if (corps.demande === 'acceptee') this.conversations.push(conversation({ id: d.id, nom: d.nom, membres: [membre(moi, 'Vous'), membre(d.demande.de.compte, d.demande.de.nom, 'admin')] }));
        return { statut: 200, corps: {} };
      }
      case 'GET /conversation': {
        const c = this.trouver(parametre(args, 'id'));
        if (c) return { statut: 200, corps: this.detail(c) };
        // A message request reads as its conversation, still waiting for the user's answer: nothing granted.
        const d = this.demandes.find((x) => x.id === parametre(args, 'id'));
        if (d) return { statut: 200, corps: { id: d.id, genre: d.genre, nom: d.nom, demande: { ...d.demande, de: { ...d.demande.de } }, peut: {} } };
        return { statut: 404, corps: { erreur: 'conversation inconnue' } };
      }
      case 'POST /conversations': {
        if (corps.genre === 'direct') return this.directe(corps);
        const nom = String(corps.nom ?? '').trim();
        if (!nom || Array.from(nom).length > 80) return { statut: 400, corps: { code: 'NOM' } };
        const genre = corps.genre === 'communaute' ? 'communaute' : 'groupe';
        const communaute = genre === 'groupe' ? this.trouver(corps.communauteId) : undefined;
        const rattache = communaute !== undefined && nom !== 'Hors réseau';
        const ids = Array.isArray(corps.membres) ? corps.membres.filter((x): x is string => typeof x === 'string') : [];
        const c = conversation({
          id: this.suivant(genre === 'communaute' ? 'cm' : 'g'),
          genre,
          nom,
          description: String(corps.description ?? ''),
          communauteId: rattache ? communaute.id : null,
          membres: [membre(moi, 'Vous', 'admin'), ...ids.map((id) => membre(id, personnes.find((p) => p.id === id)?.nom ?? id))],
        });
        this.conversations.push(c);
        return { statut: 200, corps: corps.communauteId ? { id: c.id, rattache } : { id: c.id } };
      }
      case 'POST /conversation/envoyer': {
        const d = [...this.directes.values()].find((x) => x.id === corps.id);
        if (!d) return null;
        const texte = typeof corps.texte === 'string' ? corps.texte.trim() : '';
        if (!texte) return { statut: 400, corps: { message: 'le message est vide' } };
        d.textes.push(texte);
        return { statut: 200, corps: { id: `${d.id}-m${d.textes.length}` } };
      }
      case 'POST /conversation/silence': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (!c.membres.some((x) => x.participant === moi)) return { statut: 403, corps: { message: "vous n'êtes pas membre de ce groupe" } };
        c.silence = corps.actif === true ? { jusqua: typeof corps.jusqua === 'string' ? corps.jusqua : null } : null;
        return { statut: 200, corps: {} };
      }
      case 'POST /conversation/photo': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (c.nom === 'Sans photo') return { statut: 502, corps: {} };
        c.photo = true;
        return { statut: 200, corps: {} };
      }
      case 'POST /conversation/membres':
        return this.membres(corps);
      case 'POST /conversation/reglages': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (!this.estAdmin(c)) return refusAdmins;
        for (const k of ['ajoutParAdmins', 'infosParAdmins', 'envoiParAdmins'] as const) if (typeof corps[k] === 'boolean') c[k] = corps[k] as boolean;
        if (corps.entree === 'demande' || corps.entree === 'ouverte') c.entree = corps.entree;
        return { statut: 200, corps: {} };
      }
      case 'POST /conversation/infos': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (c.infosParAdmins && !this.estAdmin(c)) return refusAdmins;
        const nom = String(corps.nom ?? '').trim();
        if (!nom || Array.from(nom).length > 80) return { statut: 400, corps: { code: 'NOM' } };
        c.nom = nom;
        c.description = String(corps.description ?? '');
        return { statut: 200, corps: {} };
      }
      case 'GET /conversation/medias': {
        const c = this.trouver(parametre(args, 'id'));
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        return c.id === 'g-equipe'
          ? { statut: 200, corps: { medias: [], documents: [{ id: 'doc1', nom: 'Planning.pdf' }], liens: [{ url: 'https://tarvenn.example/agenda' }] } }
          : { statut: 200, corps: { medias: [], documents: [], liens: [] } };
      }
      case 'POST /conversation/invitation': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (!this.estAdmin(c)) return refusAdmins;
        if (corps.action === 'revoquer') {
          c.lien = null;
          return { statut: 200, corps: { lien: null } };
        }
        const remplace = c.lien !== null;
        c.lien = `https://tarvenn.example/g/${this.suivant('lien')}`;
        return { statut: 200, corps: { lien: c.lien, remplace } };
      }
      case 'POST /conversation/appel': {
        const c = this.trouver(corps.id);
        if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (c.genre !== 'groupe') return { statut: 400, corps: { code: 'GENRE' } };
        if (c.membres.length > 12) return { statut: 400, corps: { code: 'TROP_PARTICIPANTS' } };
        if (!c.visio) return { statut: 409, corps: { code: 'VISIO' } };
        return { statut: 200, corps: { lien: `https://visio.tarvenn.example/salle/${c.id}` } };
      }
      default:
        return null;
    }
  }

  /** The direct conversation with one account: the same one whenever it is asked again. */
  private directe(corps: Corps): ReponseSimulee {
    const membres = Array.isArray(corps.membres) ? corps.membres : [];
    const compte = membres.length === 1 && typeof membres[0] === 'string' && membres[0].startsWith('c:') ? membres[0].slice(2) : '';
    if (!personnes.some((p) => p.id === compte)) return { statut: 404, corps: { erreur: 'compte inconnu' } };
    const d = this.directes.get(compte) ?? { id: `d-${compte}`, textes: [] };
    this.directes.set(compte, d);
    return { statut: 200, corps: { id: d.id } };
  }

  private membres(corps: Corps): ReponseSimulee {
    const c = this.trouver(corps.id);
    if (!c) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
    if (corps.quitter === true) {
      c.membres = c.membres.filter((x) => x.participant !== moi);
      return { statut: 200, corps: {} };
    }
    if (corps.rejoindre === true) {
      if (c.entree === 'demande') return { statut: 200, corps: { etat: 'demande' } };
      if (!c.membres.some((x) => x.participant === moi)) c.membres.push(membre(moi, 'Vous'));
      return { statut: 200, corps: { etat: 'rejoint' } };
    }
    if (c.ajoutParAdmins && !this.estAdmin(c)) return refusAdmins;
    const ids = Array.isArray(corps.membres) ? corps.membres.filter((x): x is string => typeof x === 'string') : [];
    const invites = Array.isArray(corps.invites) ? corps.invites.length : 0;
    let ajoutes = 0;
    for (const id of ids)
      if (!c.membres.some((x) => x.participant === id)) {
        c.membres.push(membre(id, personnes.find((p) => p.id === id)?.nom ?? id));
        ajoutes += 1;
      }
    return { statut: 200, corps: { ajoutes, invites } };
  }

  private diffusion(cle: string, corps: Corps): ReponseSimulee {
    switch (cle) {
      case 'GET /diffusion':
        return { statut: 200, corps: { listes: this.listes.map((l) => ({ id: l.id, nom: l.nom, contacts: l.contacts.length })) } };
      case 'POST /diffusion': {
        const nom = String(corps.nom ?? '').trim();
        const contacts = Array.isArray(corps.contacts) ? corps.contacts.filter((x): x is string => typeof x === 'string') : [];
        if (!nom) return { statut: 400, corps: { code: 'NOM' } };
        const l = { id: this.suivant('l'), nom, contacts };
        this.listes.push(l);
        return { statut: 200, corps: { id: l.id } };
      }
      case 'POST /diffusion/apercu':
      case 'POST /diffusion/envoyer': {
        const l = this.listes.find((x) => x.id === corps.id);
        if (!l) return { statut: 404, corps: { erreur: 'liste inconnue' } };
        if (typeof corps.texte !== 'string' || !corps.texte.trim()) return { statut: 400, corps: { code: 'TEXTE' } };
        const exclus = l.contacts.filter((k) => k !== 'k1').length;
        const envoyes = l.contacts.length - exclus;
        return cle.endsWith('apercu')
          ? { statut: 200, corps: { destinataires: envoyes, exclus, texte: corps.texte } }
          : { statut: 200, corps: { envoyes, exclus, simule: true } };
      }
      default:
        return { statut: 404, corps: { erreur: 'introuvable' } };
    }
  }
}
