// The simulator's station commands that the calls, station and settings screens reach from their small
// controls: parking, the switch conference, the call note, the caller's exchanges and reply, the status
// and its board, the shared-station occupant, station-message actions, the mobile forwarding, the
// microphone permission; each with the refusals the program gives.
import type { AppelInstantane, Instantane } from '../pont/types';
import { maintenantRfc3339, type MessageSimule } from './donnees';
import type { ReponseSimulee } from './services';
import { type Args, type Gestionnaires } from './commandes';



export interface ContextePoste {
  etat: Instantane;
  scene: string;
  reseauCoupe: boolean;
  /** The open call with that id; throws the simulator's text when there is none. */
  appel(id: unknown): AppelInstantane;
  /** Places a call as `appeler` would and returns its id. */
  placer(numero: string, nom: string | null): string;
  /** Ends a call without a history line (a parked call leaves the station). */
  retirer(a: AppelInstantane): void;
  message(id: unknown): MessageSimule;
}

export interface PlaceSimulee {
  etablissement: string;
  place: number;
  libelle: string;
  appelant: string | null;
  parPoste: string | null;
  depuis: string | null;
  rappel: boolean;
}

const statuts = [
  { code: 'disponible', libelle: 'Disponible', ton: 'vert', silencieux: false },
  { code: 'en_rdv', libelle: 'En rendez-vous', ton: 'orange', silencieux: false },
  { code: 'absent', libelle: 'Absent', ton: 'gris', silencieux: true },
];

const membres = [
  { id: 'mb1', nom: 'Morgane Le Goff', libelleRole: null, codeRegle: true },
  { id: 'mb2', nom: 'Yann Kerbrat', libelleRole: null, codeRegle: false },
];

/** The demonstration code of every member whose code is set. */
export const codeOccupantSimule = '1234';

const modeles = [{ libelle: 'Rappel', texte: 'Bonjour, nous vous rappelons dès que possible.' }];

/** A one-pixel picture, the content of every simulated attachment. */
const pixelPng = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

export class PosteSimule {
  places: PlaceSimulee[] = [];
  private statut = { code: 'disponible', note: null as string | null };
  private presenceNommee: boolean;
  private participantSonne = false;
  private essaisCode = 3;
  /** The microphone permission: asked once, then granted. */
  private micro = 'a_demander';
  notes: { appel: string; texte: string }[] = [];

  /** `nommee` false: the board does not name this station until the presence is read again. */
  constructor(nommee: boolean) {
    this.presenceNommee = nommee;
  }

  /** The board as the messaging view carries it; it names this station only once read again. */
  presence(poste: string): Args {
    return {
      moi: this.presenceNommee ? { poste, statut: this.statut.code, note: this.statut.note } : null,
      statuts,
      places: this.places.map((p) => ({ ...p })),
    };
  }

  /** The station commands, answered from the station state of the moment `c`. */
  gestionnaires(c: ContextePoste): Gestionnaires {
    const occupant = () => c.etat.poste?.occupant ?? null;
    return {
      parcage: () => {
        if (c.reseauCoupe) return { statut: 503, corps: { erreur: 'standard arrêté' } };
        return { statut: 200, corps: { places: this.places.map((p) => ({ ...p })) } };
      },
      parquer: (a) => {
        const ap = c.appel(a.id);
        if (ap.phase !== 'en_cours' && ap.phase !== 'attente') return { statut: 404, corps: { erreur: 'aucun appel' } };
        if (ap.conference) return { statut: 409, corps: { erreur: 'appel en conférence' } };
        const libres = [1, 2, 3, 4, 5, 6, 7, 8, 9].filter((n) => !this.places.some((p) => p.place === n));
        const demandee = typeof a.place === 'number' ? a.place : null;
        const place = demandee ?? libres[0];
        if (place === undefined || !libres.includes(place)) return { statut: 409, corps: { erreur: 'place prise' } };
        const libelle = `Place ${place}`;
        this.places.push({ etablissement: 'quimper', place, libelle, appelant: texte(ap.nom) || texte(ap.numero) || null, parPoste: '204', depuis: maintenantRfc3339(Date.now()), rappel: false });
        c.retirer(ap);
        return { statut: 200, corps: { parcage: { libelle } } };
      },
      reprendre_place: (a) => {
        const n = a.place;
        if (typeof n !== 'number' || n < 1 || n > 9) throw 'Place : de 1 à 9.';
        const p = this.places.find((x) => x.place === n);
        this.places = this.places.filter((x) => x !== p);
        // As the program: the new call comes with the snapshot; the command itself answers null.
        c.placer(`parc-${n}`, typeof a.nom === 'string' && a.nom.trim() ? a.nom.trim() : (p?.appelant ?? null));
        return null;
      },
      conference_ajouter: (a) => {
        const ap = c.appel(a.id);
        const cible = texte(a.cible).trim();
        if (!cible) return { statut: 400, corps: { erreur: 'cible vide' } };
        if (ap.conference) return { statut: 409, corps: { erreur: 'déjà en conférence' } };
        if (!/^\+?\d{2,15}$/.test(cible)) return { statut: 404, corps: { erreur: 'cible inconnue' } };
        this.participantSonne = true;
        return { statut: 200, corps: { etat: 'sonne' } };
      },
      conference_annuler: () => {
        if (!this.participantSonne) return { statut: 404, corps: { erreur: 'aucun participant' } };
        this.participantSonne = false;
        return { statut: 200, corps: {} };
      },
      quitter_conference: (a) => {
        const ap = c.appel(a.id);
        if (!ap.conference) throw "Cet appel n'est pas une conférence.";
        c.retirer(ap);
        return null;
      },
      envoyer_note: (a) => {
        c.appel(a.id);
        const t = texte(a.texte).trim();
        if (!t) throw 'La note est vide.';
        if ([...t].length > 10_000) throw 'La note dépasse 10 000 caractères.';
        this.notes.push({ appel: String(a.id), texte: t });
        return c.scene === 'sans-dorsaline' ? 'gardee_localement' : 'envoyee';
      },
      client_appelant: (a) => {
        const ap = c.appel(a.id);
        const client = ap.client as Args | null | undefined;
        if (!client) return { statut: 404, corps: { erreur: 'client inconnu' } };
        return { statut: 200, corps: { ...client } };
      },
      fil_conversation: (a) => {
        const ap = c.appel(a.id);
        const entrees = ((ap.client as Args | null)?.historique ?? []) as Args[];
        const e = entrees.find((x) => x.id === a.entree);
        if (!e) return null;
        return {
          messages: [
            { sens: 'RECU', auteur: 'Annaïg Cornec', date: '2026-12-10T09:12:00Z', objet: null, texte: 'Bonjour, où en est mon devis ?' },
            { sens: 'ENVOYE', auteur: 'Cabinet Lemaout', date: '2026-12-10T09:40:00Z', objet: null, texte: 'Il part aujourd’hui.' },
          ],
          url: typeof e.url === 'string' ? e.url : null,
        };
      },
      ouvrir_echange_appelant: (a) => {
        const ap = c.appel(a.id);
        const entrees = ((ap.client as Args | null)?.historique ?? []) as Args[];
        const e = entrees.find((x) => x.id === a.entree);
        if (!e || typeof e.url !== 'string') throw "Cet échange ne s'ouvre pas dans Dorsaline.";
        return null;
      },
      repondre_client: (a) => {
        const ap = c.appel(a.id);
        if (!ap.client) return { statut: 404, corps: {} };
        const corps = a.corps as Args | null | undefined;
        if (!corps) return { statut: 200, corps: { modeles, canaux: ['sms'] } };
        const t = texte(corps.texte).trim();
        if (!t) return { statut: 400, corps: { erreur: 'texte vide' } };
        if (t.includes('{')) return { statut: 409, corps: { motif: 'variable' } };
        return { statut: 200, corps: { envoye: true } };
      },
      relire_presence: () => {
        this.presenceNommee = true;
        return null;
      },
      regler_statut: (a) => {
        const code = texte(a.statut);
        if (!statuts.some((s) => s.code === code)) throw 'Statut inconnu du cabinet.';
        if (c.reseauCoupe) throw 'Le standard ne répond pas : nouvel essai dans un instant.';
        this.statut = { code, note: code === 'disponible' ? null : typeof a.note === 'string' ? a.note : null };
        return null;
      },
      occupants: () => {
        const o = occupant();
        if (!o?.partage) return { organisation: null, poste: { id: '204', libelle: 'Poste 204' }, partage: false, inactiviteMinutes: null, occupant: null, membres: [] };
        const personne = o.personne as string | null;
        return {
          organisation: 'Cabinet Lemaout',
          poste: { id: '204', libelle: 'Accueil' },
          partage: true,
          inactiviteMinutes: 30,
          occupant: personne ? { id: membres.find((m) => m.nom === personne)?.id ?? '', nom: personne, depuis: null, expireLe: null } : null,
          membres: membres.map((m) => ({ ...m })),
        };
      },
      identifier_occupant: (a) => {
        const m = membres.find((x) => x.id === a.membre);
        if (!texte(a.membre)) throw 'Choisissez votre nom.';
        if (!/^\d{4}$/.test(texte(a.code))) throw 'Le code fait 4 chiffres.';
        if (!m) throw "Cette personne ne peut pas s'identifier sur ce poste.";
        if (!m.codeRegle) throw 'Code à régler dans la console (Mon compte › Ma sécurité).';
        if (a.code !== codeOccupantSimule) {
          this.essaisCode = Math.max(0, this.essaisCode - 1);
          if (this.essaisCode === 0) throw "Trop d'essais : réessayez dans 15 minutes.";
          throw this.essaisCode === 1 ? 'Code incorrect, encore 1 essai.' : `Code incorrect, encore ${this.essaisCode} essais.`;
        }
        this.essaisCode = 3;
        const o = occupant();
        if (o) Object.assign(o, { personne: m.nom, fin: null });
        return m.nom;
      },
      changer_occupant: () => {
        const o = occupant();
        if (!o?.partage) throw "Ce poste n'est pas partagé.";
        Object.assign(o, { personne: null, fin: null });
        return null;
      },
      prendre_message: (a) => {
        const m = c.message(a.id);
        if (!m.action) throw "Ce message n'a rien à prendre.";
        if (m.action.prise) throw `Déjà pris par ${texte(m.action.prise.libelle)}.`;
        m.action = { ...m.action, prise: { poste: '204', le: maintenantRfc3339(Date.now()), par: null, id: null, libelle: 'ce poste' }, parMoi: true };
        return 'Vous vous en occupez.';
      },
      sms_patient: (a) => {
        const m = c.message(a.id);
        const sms = m.appel?.sms;
        if (!sms) throw "Ce message ne permet pas d'écrire au patient.";
        if (sms.disponible !== true) throw texte(sms.raison) || 'SMS indisponible.';
        const t = texte(a.texte).trim();
        if (!t || [...t].length > 320) throw 'SMS : 1 à 320 caractères.';
        return 'SMS envoyé.';
      },
      rappeler_patient: (a) => {
        const m = c.message(a.id);
        const rappel = m.appel?.rappel;
        if (!rappel) throw "Rappel impossible depuis l'application.";
        if (rappel.disponible !== true) throw 'Appels sortants fermés par le cabinet.';
        return c.placer(texte(rappel.cible), m.auteur.nom);
      },
      lire_piece: (a) => {
        const p = c.message(a.id).pieces?.find((x) => x.id === a.piece);
        if (!p) throw 'Pièce jointe introuvable.';
        return { donnees: pixelPng, mime: p.mime, nom: p.nom };
      },
      relire_messages: () => null,
      renvoi_mobile: (a) => {
        const mobile = texte(a.mobile).trim();
        if (a.actif === true && !mobile) throw "Saisissez d'abord le numéro de votre mobile.";
        if (mobile && !/^(0[67]\d{8}|\+\d{8,15})$/.test(mobile.replace(/[\s.]/g, ''))) throw "Ce n'est pas un numéro de mobile (06…, 07… ou +…).";
        c.etat.reglages = { ...c.etat.reglages!, mobileRenvoi: mobile, renvoiMobileSiSansReponse: a.actif === true };
        return null;
      },
      autoriser_micro: () => this.micro,
      demander_autorisation: (a) => {
        if (a.genre !== 'micro' && a.genre !== 'notifications') throw 'Autorisation inconnue.';
        if (a.genre === 'micro') this.micro = 'accordee';
        return 'accordee';
      },
      ouvrir_autorisation: (a) => {
        if (a.quoi !== 'micro') throw 'réglage inconnu';
        return null;
      },
    };
  }
}

export type { ReponseSimulee };
