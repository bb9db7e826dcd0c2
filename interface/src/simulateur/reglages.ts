// The simulator's settings commands: pairing with the switch and the relay, the accounts, the station's
// lines, caller identification and the lock code, each with the refusals the program gives; and the
// preferences record of the account service.
import type { Instantane } from '../pont/types';
import type { ReponseSimulee } from './services';
import { pour, type Args, type Gestionnaires } from './commandes';
import type { PieceSimulee as PieceNote } from './conversations';

export interface ContexteReglages {
  etat: Instantane;
  scene: string;
  reseauCoupe: boolean;
  logicielInjoignable: boolean;
  plusTard(ms: number, action: () => void): void;
}

export interface LigneSimulee {
  etablissement: string;
  agence: string;
  cabinet: string;
  active: boolean;
}

export const texteStandardMuet = "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.";
export const texteDeclare = 'Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.';

const texte = (v: unknown) => (typeof v === 'string' ? v : '');
const hote = /^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/;

function compte(v: unknown): Args | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Args) : null;
}

/** What the simulated station keeps beside the snapshot: its lines and its lock code. */
export class ReglagesSimules {
  lignes: LigneSimulee[] = [
    { etablissement: 'quimper', agence: 'Quimper', cabinet: 'Cabinet Lemaout', active: true },
    { etablissement: 'brest', agence: 'Brest', cabinet: 'Cabinet Lemaout', active: true },
  ];
  codeApp: string | null = null;
  private preferences = new Map<string, Args>();

  /** The settings commands, answered from the settings state of the moment `c`. */
  gestionnaires(c: ContexteReglages): Gestionnaires {
    const s = () => c.etat.standard!;
    return {
      appairer_poste: (a) => this.appairerPoste(texte(a.code), texte(a.nom), c),
      enregistrer_compte_standard: (a) => {
        const k = compte(a.compte);
        if (!k) throw 'invalid type: expected struct CompteStandard';
        const serveur = texte(k.serveur).trim();
        if (!serveur || !texte(k.utilisateur).trim() || !texte(k.motDePasse))
          throw "Le serveur, l'identifiant et le mot de passe du standard sont obligatoires.";
        const [h, port, ...reste] = serveur.replace(/^sips?:/, '').split(':');
        if (reste.length || !hote.test(h ?? '') || !/^\d{1,5}$/.test(port ?? '') || Number(port) < 1 || Number(port) > 65535)
          throw 'Serveur du standard invalide : adresse:port, par exemple 192.0.2.10:5070.';
        const standard = s();
        Object.assign(standard, { configure: true, etat: 'inscription', detail: null, identite: `${texte(k.utilisateur).trim()}@${h}` });
        c.plusTard(900, () => Object.assign(standard, { etat: 'inscrit' }));
        return null;
      },
      enregistrer_compte_sip: (a) => {
        const k = compte(a.compte);
        if (!k) throw 'Compte SIP illisible.';
        const u = texte(k.utilisateur).trim();
        const d = texte(k.domaine).trim();
        if (!u || !d) throw "L'utilisateur et le domaine SIP sont obligatoires.";
        if (!texte(k.motDePasse)) throw 'Le mot de passe SIP est obligatoire.';
        if (/[\s<>"@]/.test(u) || !hote.test(d.split(':')[0])) throw "L'utilisateur, le domaine ou l'identifiant contient un caractère interdit.";
        c.etat.compteSip = { configure: true, identite: `${u}@${d}`, serveur: d };
        c.etat.inscription = { etat: 'inscription', detail: null, identite: `${u}@${d}` };
        c.plusTard(900, () => (c.etat.inscription = { etat: 'inscrit', detail: null, identite: `${u}@${d}` }));
        return null;
      },
      renvoi: (a) => {
        const n = texte(a.numero).trim();
        if (n && !/^\+?[0-9][0-9 .]{1,19}$/.test(n)) throw 'Numéro invalide.';
        c.etat.reglages = { ...c.etat.reglages!, renvoi: n };
        return null;
      },
      lignes_poste: () => {
        if (c.scene === 'poste-declare') throw texteDeclare;
        if (c.reseauCoupe) throw texteStandardMuet;
        return this.lignes.map((l) => ({ ...l }));
      },
      basculer_ligne_poste: (a) => {
        if (c.scene === 'poste-declare') throw texteDeclare;
        if (c.reseauCoupe) throw texteStandardMuet;
        const l = this.lignes.find((x) => x.etablissement === a.etablissement);
        if (!l) throw "Cette agence n'est pas une ligne de ce poste.";
        l.active = a.active === true;
        return this.lignes.map((x) => ({ ...x }));
      },
      ...pour(['rafraichir_peripheriques', 'rafraichir_annuaire'], () => null),
      enregistrer_cle_identification: (a) => {
        const cle = texte(a.cle).trim();
        if (cle && (cle.length > 512 || /[^\x21-\x7e]/.test(cle))) throw "Clé d'API illisible : recopiez-la depuis Dorsaline (Intégrations › Clés d'API).";
        c.etat.dorsaline!.cleIdentification = cle !== '';
        return null;
      },
      tester_identification: (a) => this.testerIdentification(texte(a.numero), c),
      appairer: (a) => this.appairerRelais(texte(a.domaine), texte(a.code), c),
      desappairer: () => {
        Object.assign(c.etat.dorsaline!, { appaire: false, enLigne: false, cabinet: null, poste: null, collaborateur: null, domaine: null, actif: false });
        return null;
      },
      code_app_definir: (a) => {
        const code = texte(a.code);
        if (this.codeApp !== null && a.ancien === undefined) throw 'ANCIEN_REQUIS';
        if (this.codeApp !== null && a.ancien !== this.codeApp) throw 'ANCIEN_FAUX';
        if (!/^\d{4}$/.test(code)) throw 'FORMAT';
        if (/^(\d)\1{3}$/.test(code) || '0123456789'.includes(code) || '9876543210'.includes(code)) throw 'FAIBLE';
        this.codeApp = code;
        return null;
      },
      code_app_effacer: () => {
        this.codeApp = null;
        return null;
      },
    };
  }

  private appairerPoste(code: string, nom: string, c: ContexteReglages): unknown {
    const normal = code.toUpperCase().replace(/[\s-]/g, '');
    if (!/^QOR[A-Z0-9]{8}$/.test(normal)) throw 'Ce n\'est pas un code d\'appairage (par exemple QOR-A73B-K9QX).';
    if (normal === 'QOR00000000') throw 'Code invalide ou expiré. Demandez un nouveau code au cabinet.';
    if (c.reseauCoupe) throw "Le service d'appairage ne répond pas. Réessayez dans un instant.";
    const libelle = nom.trim() ? `Poste ${nom.trim()}` : 'Poste 204';
    const standard = c.etat.standard!;
    Object.assign(standard, {
      configure: true,
      etat: 'inscription',
      detail: null,
      identite: '204@standard.tarvenn.example',
      fiche: { libelle, cabinet: 'Cabinet Lemaout', cabinets: ['Cabinet Lemaout'], agences: ['Quimper', 'Brest'], nomTransfert: 'Accueil', transfertsSeulement: false, mobile: null },
    });
    c.plusTard(900, () => Object.assign(standard, { etat: 'inscrit' }));
    const sansFiche = normal.endsWith('ZZZZ');
    if (!sansFiche) Object.assign(c.etat.dorsaline!, { appaire: true, cabinet: 'Cabinet Lemaout', poste: '204', actif: true, enLigne: true });
    return {
      cabinet: 'Cabinet Lemaout',
      libelle,
      agences: ['Quimper', 'Brest'],
      standard: true,
      dorsaline: sansFiche ? { appaire: false, cabinet: null, erreur: 'Dorsaline injoignable (erreur réseau)' } : { appaire: true, cabinet: 'Cabinet Lemaout', erreur: null },
      lignes: this.lignes.map((l) => ({ ...l })),
    };
  }

  private testerIdentification(numero: string, c: ContexteReglages): unknown {
    const d = c.etat.dorsaline!;
    if (d.cleIdentification !== true) throw "Aucune clé d'API n'est enregistrée.";
    const chiffres = numero.replace(/[\s.]/g, '');
    if (!/^\+?\d{4,15}$/.test(chiffres)) throw 'Numéro invalide.';
    if (c.logicielInjoignable) throw 'Dorsaline ne répond pas (délai dépassé).';
    if (chiffres.endsWith('0000')) return null;
    return { nom: 'Cornec', prenom: 'Annaïg', agence: 'Quimper', dernierContrat: null, contrats: [], derniereActivite: null, historique: [], sujets: [], url: null };
  }

  private appairerRelais(domaine: string, code: string, c: ContexteReglages): unknown {
    const h = domaine.trim().replace(/^https:\/\//, '').replace(/\/+$/, '');
    if (!h) throw 'Adresse du cabinet sans domaine.';
    if (!hote.test(h) || !h.includes('.')) throw 'Adresse du cabinet illisible.';
    const normal = code.toUpperCase().replace(/[^A-Z0-9]/g, '');
    if (normal.length !== 8) throw "Le code d'appairage a 8 caractères (ex. K7QM-3XHD).";
    if (normal.startsWith('0000')) throw 'Code inconnu, expiré ou déjà utilisé. Générez-en un nouveau dans Dorsaline.';
    Object.assign(c.etat.dorsaline!, {
      appaire: true,
      enLigne: true,
      cabinet: 'Cabinet Lemaout',
      poste: '204',
      collaborateur: 'Morgane Le Goff',
      domaine: h,
      actif: true,
      enregistrementAccepte: true,
    });
    return null;
  }

  /** The personal lists: starred messages, the notes-to-self thread and reminders; null for other paths. */
  routeListes(
    espace: string,
    methode: string,
    chemin: string,
    args: Args,
    capacites: boolean,
    prendre: (televersement: unknown) => { nom: string; mime: string; contenu: string } | null = () => null,
  ): ReponseSimulee | null {
    const base = espace === 'poste' ? '/postes/v2' : '/comptes/v2';
    const corps = (args.corps ?? {}) as Args;
    const cle = `${methode.toUpperCase()} ${chemin.slice(base.length)}`;
    if (!chemin.startsWith(base)) return null;
    const requete = new Map(((args.requete as [string, string][] | undefined) ?? []).map(([k, v]) => [k, v]));
    switch (cle) {
      case 'GET /favoris':
        return capacites ? { statut: 200, corps: { messages: this.favoris.map((f) => ({ ...f })) } } : { statut: 404, corps: {} };
      case 'POST /messages/favori': {
        if (typeof corps.message !== 'string') return { statut: 400, corps: { erreur: 'message manquant' } };
        if (corps.actif === false) this.favoris = this.favoris.filter((f) => f.id !== corps.message);
        return { statut: 200, corps: {} };
      }
      case 'GET /conversation/messages':
        if (requete.get('id') !== 'notes') return null;
        return { statut: 200, corps: { messages: this.notes.map((n) => ({ ...n, pieces: n.pieces?.map(({ contenu: _contenu, ...p }) => p) })) } };
      case 'POST /conversation/envoyer': {
        if (corps.id !== 'notes') return null;
        const texte = typeof corps.texte === 'string' ? corps.texte.trim() : '';
        const pieces: PieceNote[] = [];
        for (const id of Array.isArray(corps.televersements) ? corps.televersements : []) {
          const t = prendre(id);
          if (!t) return { statut: 400, corps: { message: 'une pièce jointe est incomplète' } };
          const taille = Math.floor((t.contenu.replace(/=+$/, '').length * 3) / 4);
          pieces.push({ id: String(id), nom: t.nom, mime: t.mime, taille, url: `/v2/piece/note-${this.notes.length + 1}-${pieces.length + 1}`, contenu: t.contenu });
        }
        if (!texte && !pieces.length) return { statut: 400, corps: { message: 'le message est vide' } };
        if (texte.length > 4000) return { statut: 413, corps: { message: 'la note est trop longue' } };
        this.notes.push({ id: `n${this.notes.length + 1}`, texte, pieces });
        return { statut: 200, corps: {} };
      }
      case 'POST /rappels': {
        const quand = typeof corps.quand === 'string' ? Date.parse(corps.quand) : NaN;
        if (typeof corps.message !== 'string' || Number.isNaN(quand)) return { statut: 400, corps: { erreur: 'RAPPEL_ILLISIBLE' } };
        if (quand <= Date.now()) return { statut: 422, corps: { message: 'ce moment est passé' } };
        return { statut: 200, corps: { rappel: { id: `r${Date.now().toString(36)}`, message: corps.message, quand: corps.quand } } };
      }
      default:
        return null;
    }
  }

  private favoris = [
    { id: 'm-fav-1', conversation: 'direct:poste:201', titre: 'Morgane Le Goff', extrait: 'Le devis de M. Cornec est validé.' },
    { id: 'm-fav-2', conversation: 'direct:poste:202', titre: 'Yann Kerbrat', extrait: 'Rappeler l’agence Sud avant midi.' },
  ];
  private notes: { id: string; texte: string; pieces?: PieceNote[] }[] = [{ id: 'n1', texte: 'Penser au dossier Cornec.' }];

  /** `v2_lire_piece` for a file of the notes thread, null for another address. */
  lirePieceNote(url: unknown): { donnees: string; mime: string } | null {
    for (const n of this.notes) for (const p of n.pieces ?? []) if (p.url === url) return { donnees: p.contenu, mime: p.mime };
    return null;
  }

  /** GET and POST {base}/preferences; null for any other path. */
  routePreferences(espace: string, methode: string, chemin: string, corps: Args, capacites: boolean): ReponseSimulee | null {
    const base = espace === 'poste' ? '/postes/v2' : '/comptes/v2';
    if (chemin !== `${base}/preferences`) return null;
    if (!capacites) return { statut: 404, corps: {} };
    const p = (this.preferences.get(espace) ?? this.preferences.set(espace, preferencesInitiales()).get(espace)) as Args;
    if (methode.toUpperCase() === 'GET') return { statut: 200, corps: { preferences: JSON.parse(JSON.stringify(p)) } };
    const cles = ['reponsesRapides', 'etiquettes', 'absence', 'nePasDeranger', 'confidentialite'];
    if (typeof corps.cle !== 'string' || !cles.includes(corps.cle)) return { statut: 400, corps: { erreur: 'CLE_INCONNUE' } };
    if (!('valeur' in corps)) return { statut: 400, corps: { message: 'valeur manquante' } };
    p[corps.cle] = corps.valeur;
    return { statut: 200, corps: { preferences: JSON.parse(JSON.stringify(p)) } };
  }
}

function preferencesInitiales(): Args {
  return {
    reponsesRapides: [{ raccourci: 'rappel', texte: 'Je vous rappelle dans la journée.' }],
    etiquettes: [{ id: 'e1', nom: 'Sinistre', couleur: 'rouge' }],
    absence: null,
    nePasDeranger: {
      actif: true,
      // The second range is malformed (no day): the screen leaves it out.
      plages: [
        { jours: [1, 2, 3, 4, 5], de: '22:00', a: '06:00' },
        { jours: [], de: '12:00', a: '13:30' },
      ],
      fuseau: 'Europe/Paris',
      laisserPasser: { equipe: true, appelsRepetes: false },
    },
    confidentialite: { masquerVu: false, masquerEnLigne: false },
  };
}
