// The simulator's personal space: the end-to-end commands the screens call, answered from fictitious
// in-memory conversations, devices and codes with the answers and failure texts of the program, and the
// account service's end-to-end routes. The starting state is given by the page's `e2e` parameter:
// "pret" (default), "a_relier" (this device waits to be linked), "autre-compte" (the space belongs to
// another account) or "erreur" (the service cannot be reached).
import type { MessageLocal } from '../pont/messages';
import type { ReponseSimulee } from './services';
import { gestionnaire, pour, type Args, type Gestionnaires } from './commandes';


export interface MessageLocalSimule extends MessageLocal {
  preuve: null;
}

interface ConversationSimulee {
  id: string;
  nom: string;
  membres: { compteId: string; nom: string }[];
  /** "groupe" for a group; a direct conversation when absent. */
  genre?: string;
  /** Set while the conversation is a message request waiting for the user's answer. */
  demande?: unknown;
}

/** The QR payload of the simulated device asking to be linked: {"demande":"dem-1","appareil":{"plateforme":"linux"}}. */
export const qrDemandeSimulee = 'eyJkZW1hbmRlIjoiZGVtLTEiLCJhcHBhcmVpbCI6eyJwbGF0ZWZvcm1lIjoibGludXgifX0';
/** The linking code shown on that device. */
export const codeDemandeSimulee = 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ23';
/** The recovery code of the simulated backup. */
export const codeSauvegardeSimule = 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ';

/** The program's text for a second creation of the same conversation on a device. */
export const texteConversationExistante = 'MLS : cette conversation existe déjà sur cet appareil';

const normaliser = (t: unknown) => String(t ?? '').toUpperCase().replace(/[\s-]+/g, '');

export class E2eSimule {
  readonly compteId = 'c-moi';
  readonly appareilId = 'app_0123456789abcdef01234567';
  etat: string;
  /** The next `e2e_attente_ajout` answers `confirme` true (tests: the other device approved). */
  approuve = false;
  /** The next sends fail with this text (tests). */
  refusEnvoi: string | null = null;
  /** The answers the next long polls give, first first (tests); then "ok". */
  etatsLongs: { etat: string; reessayerDans?: number | null }[] = [];
  /** A long poll waits this long before answering when nothing is queued (ms). */
  attenteLongueMs = 1000;
  /** The next screenings fail with this text (tests). */
  refusModeration: string | null = null;
  /** Proofs left out of the next `e2e_preuves_signalement` answer (tests). */
  preuvesManquantes = 0;
  sauvegardeLe: string | null = '2026-12-13T18:05:00Z';
  private evenements: unknown[] = [];
  private verifies = new Set<string>();
  private compteur = 0;
  private pieces = new Map<string, string>();
  conversations: ConversationSimulee[] = [{ id: 'perso-gwen', nom: 'Gwen Le Bihan', membres: [{ compteId: 'c-gwen', nom: 'Gwen Le Bihan' }] }];
  messages: MessageLocalSimule[];

  constructor(parametre: string | null, maintenant = Date.now()) {
    this.etat = parametre && ['a_relier', 'autre-compte', 'erreur'].includes(parametre) ? parametre : 'pret';
    const m = (idClient: string, compteId: string, contenu: string, horodatage: number): MessageLocalSimule => ({
      conversationId: 'perso-gwen',
      idClient,
      compteId,
      appareilId: compteId === this.compteId ? this.appareilId : 'app_gwen',
      genre: 'texte',
      contenu,
      horodatage,
      preuve: null,
    });
    // Two messages of yesterday morning and one of today, whatever the hour: the thread shows both days.
    const jour = new Date(maintenant);
    jour.setHours(0, 0, 0, 0);
    const hier = new Date(jour);
    hier.setDate(hier.getDate() - 1);
    this.messages = [
      m('g1', 'c-gwen', 'Tu as reçu les photos ?', hier.getTime() + 10 * 3600_000),
      m('g2', this.compteId, 'Oui, merci !', hier.getTime() + 11 * 3600_000),
      m('g3', 'c-gwen', 'On se voit dimanche ?', Math.max(jour.getTime(), maintenant - 600_000)),
    ];
  }

  /** A message of another account arrives with the next synchronisation (tests). */
  recevoir(conversationId: string, contenu: string, compteId = 'c-gwen'): void {
    this.compteur += 1;
    const m: MessageLocalSimule = { conversationId, idClient: `recu-${this.compteur}`, compteId, appareilId: 'app_gwen', genre: 'texte', contenu, horodatage: Date.now(), preuve: null };
    this.messages.push(m);
    this.evenements.push({ type: 'message', message: m });
  }

  /** A file of another account arrives with the next synchronisation (tests); `contenu` in Base64. */
  recevoirPiece(conversationId: string, nom: string, typeMime: string, contenu: string, compteId = 'c-gwen'): void {
    this.compteur += 1;
    const url = `piece-recue-${this.compteur}`;
    this.pieces.set(url, contenu);
    const descripteur = { url, cle: 'AAAA', nonce: 'BBBB', sha256: 'CCCC', taille: Math.floor((contenu.length * 3) / 4), nom, typeMime };
    const m: MessageLocalSimule = { conversationId, idClient: `recu-${this.compteur}`, compteId, appareilId: 'app_gwen', genre: 'piece', contenu: JSON.stringify(descripteur), horodatage: Date.now(), preuve: null };
    this.messages.push(m);
    this.evenements.push({ type: 'message', message: m });
  }

  /** Any event the next synchronisation hands out (tests). */
  annoncer(evenement: unknown): void {
    this.evenements.push(evenement);
  }

  private conversation(id: unknown): ConversationSimulee | null {
    return this.conversations.find((c) => c.id === id) ?? null;
  }

  private connue(id: unknown): ConversationSimulee {
    const c = this.conversation(id);
    if (!c) throw 'conversation inconnue sur cet appareil';
    return c;
  }

  private ouvert(): void {
    if (this.etat === 'erreur') throw 'service injoignable';
    if (this.etat === 'autre-compte') throw 'Cet appareil est relié à un autre compte.';
    if (this.etat !== 'pret') throw "Aucune session : connectez-vous à l'espace Personnel.";
  }

  private ajouterMessage(conversationId: string, genre: string, contenu: string): MessageLocalSimule {
    this.compteur += 1;
    const m: MessageLocalSimule = {
      conversationId,
      idClient: `e2e-${Date.now().toString(36)}-${this.compteur}`,
      compteId: this.compteId,
      appareilId: this.appareilId,
      genre,
      contenu,
      horodatage: Date.now(),
      preuve: null,
    };
    this.messages.push(m);
    return m;
  }

  private vider(): unknown[] {
    const e = this.evenements;
    this.evenements = [];
    return e;
  }

  /** Answers one end-to-end command; a failure is thrown as the program's text. */
  executer(nom: string, a: Args): unknown | Promise<unknown> {
    const g = gestionnaire(this.gestionnaires(), nom);
    if (!g) throw `Commande inconnue : ${nom}`;
    return g(a);
  }

  gestionnaires(): Gestionnaires {
    return {
      e2e_ouvrir_session: () => {
        if (this.etat === 'erreur') throw 'service injoignable';
        if (this.etat === 'autre-compte') throw 'Cet appareil est relié à un autre compte.';
        return { etat: this.etat === 'pret' ? 'pret' : 'a_relier', appareilId: this.appareilId };
      },
      e2e_effacer_local: () => {
        this.etat = 'a_relier';
        this.messages = [];
        return null;
      },
      e2e_attente_ajout: () => {
        if (this.etat === 'pret') throw 'aucun ajout en attente';
        const confirme = this.approuve;
        if (confirme) this.etat = 'pret';
        return { demandeId: 'dem-moi', qr: qrDemandeSimulee, codeLiaison: codeDemandeSimulee, confirme };
      },
      e2e_demandes_ajout: () => {
        this.ouvert();
        return [{ id: 'dem-1', appareilId: 'app_nouveau', cleSignature: 'Y2xlLXNpZ25hdHVyZQ', empreinteLiaison: 'ZW1wcmVpbnRl', plateforme: 'linux' }];
      },
      e2e_autoriser_appareil: (a) => {
        this.ouvert();
        if (typeof a.qr === 'string' && a.qr) {
          if (a.qr !== qrDemandeSimulee) throw 'QR illisible';
          return null;
        }
        if (typeof a.demandeId !== 'string' || !a.demandeId) throw 'demande manquante';
        if (a.demandeId !== 'dem-1') throw 'Demande introuvable.';
        if (normaliser(a.codeLiaison) !== normaliser(codeDemandeSimulee)) throw 'Code de liaison incorrect, ou demande qui ne vient pas de ce téléphone.';
        return null;
      },
      e2e_refuser_appareil: (a) => {
        this.ouvert();
        if (typeof a.demandeId !== 'string' || !a.demandeId) throw 'demande manquante';
        return null;
      },
      e2e_completer_groupes: () => {
        this.ouvert();
        return this.conversations.length;
      },
      e2e_nouveau_code: () => {
        this.ouvert();
        return codeSauvegardeSimule;
      },
      e2e_sauvegarder: (a) => {
        this.ouvert();
        if (!/^[A-Z0-9]{24}$/.test(normaliser(a.code))) throw 'code de récupération incorrect';
        this.sauvegardeLe = new Date().toISOString();
        return null;
      },
      e2e_restaurer: (a) => {
        if (normaliser(a.code) !== normaliser(codeSauvegardeSimule)) throw 'code de récupération incorrect';
        this.etat = 'pret';
        return { etat: 'pret', appareilId: this.appareilId };
      },
      e2e_code_securite: (a) => {
        this.ouvert();
        const contact = String(a.contact ?? '');
        if (contact !== 'c-gwen') throw 'Clés du contact inconnues.';
        return { code: '375195824136509218476502391847560293184756021938475610293847', qr: `qr-moi-${contact}`, verifie: this.verifies.has(contact), alerteChangement: false };
      },
      e2e_scanner_code: (a) => {
        this.ouvert();
        const ok = a.qr === `qr-${String(a.contact)}-moi`;
        if (ok) this.verifies.add(String(a.contact));
        return ok;
      },
      e2e_marquer_verifie: (a) => {
        this.ouvert();
        this.verifies.add(String(a.contact ?? ''));
        return true;
      },
      ...pour(['e2e_accepter_nouvelle_cle', 'e2e_annuler_remplacement'], () => {
        this.ouvert();
        return null;
      }),
      e2e_creer: (a) => {
        this.ouvert();
        if (this.conversation(a.conversationId)) throw texteConversationExistante;
        const membres = Array.isArray(a.membres) ? a.membres.map(String) : [];
        // Named by the account service when it holds the conversation (a group), else by the thread.
        this.conversations.push({ id: String(a.conversationId ?? ''), nom: '', membres: membres.map((m) => ({ compteId: m, nom: m })) });
        return [];
      },
      e2e_ajouter: (a) => {
        this.ouvert();
        this.connue(a.conversationId);
        return [];
      },
      e2e_envoyer: (a) => {
        this.ouvert();
        if (this.refusEnvoi !== null) throw this.refusEnvoi;
        const c = this.connue(a.conversationId);
        return this.ajouterMessage(c.id, 'texte', String(a.texte ?? '')).idClient;
      },
      e2e_envoyer_piece: (a) => {
        this.ouvert();
        if (this.refusEnvoi !== null) throw this.refusEnvoi;
        const c = this.connue(a.conversationId);
        const contenu = String(a.contenu ?? '');
        const taille = Math.floor((contenu.length * 3) / 4) - (contenu.endsWith('==') ? 2 : contenu.endsWith('=') ? 1 : 0);
        this.compteur += 1;
        const descripteur = { url: `piece-${this.compteur}`, cle: 'AAAA', nonce: 'BBBB', sha256: 'CCCC', taille, nom: String(a.nom ?? ''), typeMime: String(a.typeMime ?? '') };
        this.pieces.set(descripteur.url, contenu);
        this.ajouterMessage(c.id, 'piece', JSON.stringify(descripteur));
        return descripteur;
      },
      e2e_lire_piece: (a) => {
        this.ouvert();
        const d = (a.descripteur ?? {}) as Args;
        const v = this.pieces.get(String(d.url ?? ''));
        if (v === undefined) throw 'pièce jointe introuvable';
        return v;
      },
      e2e_historique: (a) => {
        this.ouvert();
        // Pages as the program reads them: the latest `limite` before the message `avant`, or the first ones.
        let h = this.messages.filter((m) => m.conversationId === a.conversationId);
        if (a.depuisLeDebut === true) return typeof a.limite === 'number' ? h.slice(0, a.limite) : h;
        if (typeof a.avant === 'string') {
          const i = h.findIndex((m) => m.idClient === a.avant);
          if (i < 0) throw "Ce message n'est pas dans cette conversation.";
          h = h.slice(0, i);
        }
        return typeof a.limite === 'number' ? h.slice(Math.max(0, h.length - a.limite)) : h;
      },
      e2e_chercher: (a) => {
        this.ouvert();
        const q = String(a.texte ?? '').trim().toLowerCase();
        return this.messages.filter((m) => m.genre === 'texte' && (!q || m.contenu.toLowerCase().includes(q)));
      },
      e2e_synchroniser: () => {
        this.ouvert();
        return this.vider();
      },
      e2e_synchroniser_long: () => {
        this.ouvert();
        const suivant = this.etatsLongs.shift();
        if (suivant) return { nouveaux: this.vider(), etat: suivant.etat, reessayerDans: suivant.reessayerDans ?? null };
        if (this.evenements.length) return { nouveaux: this.vider(), etat: 'ok', reessayerDans: null };
        return new Promise((resoudre) => setTimeout(() => resoudre({ nouveaux: this.vider(), etat: 'ok', reessayerDans: null }), this.attenteLongueMs));
      },
      e2e_retirer: (a) => {
        this.ouvert();
        const c = this.connue(a.conversationId);
        if (!c.membres.some((m) => m.compteId === a.compteId)) throw 'aucun changement en attente';
        c.membres = c.membres.filter((m) => m.compteId !== a.compteId);
        return null;
      },
      e2e_moderer: (a) => {
        if (this.refusModeration !== null) throw this.refusModeration;
        return verdictSimule(a);
      },
      e2e_image_sensible: (a) => {
        // The simulated judge: a picture is "sensitive" when its bytes hold the word "peau".
        try {
          return atob(String(a.contenu ?? '')).includes('peau');
        } catch {
          return false;
        }
      },
      e2e_preuves_signalement: (a) => {
        this.ouvert();
        const ids = Array.isArray(a.messages) ? a.messages.map(String) : [];
        const preuves = this.messages
          .filter((m) => m.conversationId === a.conversationId && ids.includes(m.idClient) && m.compteId !== this.compteId)
          .map((m) => ({ v: 1, conversationId: m.conversationId, idClient: m.idClient, appareilId: m.appareilId, horodatage: m.horodatage, genre: m.genre, contenu: m.contenu, nonce: 'bm9uY2U', signature: 'c2lnbmF0dXJl' }));
        const n = Math.max(0, preuves.length - this.preuvesManquantes);
        this.preuvesManquantes = 0;
        return preuves.slice(0, n);
      },
    };
  }

  /** The account service's end-to-end routes; null for the paths it does not own. */
  route(methode: string, chemin: string, args: Args): ReponseSimulee | null {
    const corps = (args.corps ?? {}) as Args;
    switch (`${methode.toUpperCase()} ${chemin}`) {
      case 'GET /comptes/v2/e2e/identite':
        return {
          statut: 200,
          corps: {
            annuaire: [
              {
                compteId: this.compteId,
                appareils: [
                  { appareilId: this.appareilId, plateforme: 'linux' },
                  { appareilId: 'app_telephone', plateforme: 'ios' },
                ],
              },
            ],
          },
        };
      case 'GET /comptes/v2/e2e/sauvegarde':
        return this.sauvegardeLe ? { statut: 200, corps: { majLe: this.sauvegardeLe } } : { statut: 404, corps: {} };
      case 'POST /comptes/v2/e2e/signalements/preuve': {
        const p = (corps.preuve ?? {}) as Args;
        const m = this.messages.find((x) => x.idClient === p.idClient);
        return m ? { statut: 200, corps: { ok: true, expediteurCompteId: m.compteId } } : { statut: 400, corps: { erreur: 'preuve invalide' } };
      }
      case 'GET /comptes/v2/conversation': {
        const id = (Array.isArray(args.requete) ? (args.requete as [string, string][]) : []).find(([k]) => k === 'id')?.[1];
        const c = this.conversation(id);
        if (!c?.nom) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        return { statut: 200, corps: { id: c.id, nom: c.nom, membres: c.membres, ...(c.genre ? { genre: c.genre } : {}), ...(c.demande ? { demande: c.demande } : {}) } };
      }
      case 'POST /comptes/v2/conversation/etat': {
        // The answer to a personal conversation still waiting as a request: accepted, it becomes an ordinary
        // one; refused, it leaves this device's list. Any other id is the groups'.
        const c = this.conversation(corps.id);
        if (!c?.demande || (corps.demande !== 'acceptee' && corps.demande !== 'refusee')) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
        if (corps.demande === 'acceptee') c.demande = undefined;
        else this.conversations.splice(this.conversations.indexOf(c), 1);
        return { statut: 200, corps: {} };
      }
      default:
        return null;
    }
  }
}

const relationsPositives = ['carnetTelephone', 'carnetTarvenn', 'carnetCabinet', 'demandeAcceptee', 'jAiEcritLePremier', 'collegueDeMonCabinet', 'cabinetDontJeSuisClient', 'groupeCommunAccepte', 'toujoursAfficherImages'];

/** A screening verdict with the program's rules for the relation, the image and the links, and a few of
 * its clues (shortened links, SMS codes, money and bank details, a bank's name). */
function verdictSimule(a: Args): unknown {
  const r = (a.relation ?? {}) as Args;
  const connu = r.bloque !== true && r.signale !== true && relationsPositives.some((k) => r[k] === true);
  const flouter = ((a.reglages ?? {}) as Args).flouterImagesInconnus === true;
  const image = connu ? { etat: 'nette' } : a.reputationFaible === true ? { etat: 'floutee', motif: 'reputation' } : !flouter ? { etat: 'nette' } : { etat: 'floutee', motif: a.imageSensible === true ? 'sensible' : 'inconnu' };
  const texte = String(a.texte ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const mot = (m: string) => new RegExp(`(^|[^a-z0-9])${m}([^a-z0-9]|$)`).test(texte);
  const indices: string[] = [];
  if (/https?:\/\/(bit\.ly|tinyurl\.com|t\.co)\//.test(texte)) indices.push('lienRaccourci');
  if (mot('virement') || (texte.includes('€') && /envoie|paye|verse/.test(texte))) indices.push('demandeArgent');
  if (texte.includes('code recu')) indices.push('demandeCodeSms');
  if (mot('iban') || mot('rib')) indices.push('demandeRib');
  if (/(^|\s)(banque|service client)(\s|$)/.test(String(a.nomAffiche ?? '').toLowerCase())) indices.push('usurpationBanque');
  const fort = ['demandeArgent', 'demandeCodeSms', 'demandeRib'].some((i) => indices.includes(i));
  const arnaqueProbable = indices.includes('usurpationBanque') || indices.includes('demandeCodeSms') || (indices.length >= 2 && fort) || indices.length >= 3;
  return { arnaque: { arnaqueProbable, indices }, connu, image, liensActifs: connu };
}
