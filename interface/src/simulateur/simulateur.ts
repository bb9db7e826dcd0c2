// The simulator: a fictitious station answering the program's commands from an in-memory state, so the
// interface can run in a plain browser for demonstrations and tests. The application never creates it.
import { options } from 'preact';
import { estUrgence } from '../pont/garde';
import type { AppelInstantane, Instantane, NotificationVisio } from '../pont/types';
import { gestionnaire, pour, sansEffet, type Args, type Gestionnaires } from './commandes';
import { appel, historiqueInitial, historiqueStandardInitial, instantaneInitial, maintenantRfc3339, messagesInitiaux, referenceEchantillons, scenes, type MessageSimule, type ParametresSimulation, type Scene } from './donnees';
import { EspacesClientSimules, ficheSimulee } from './clients';
import { CommunautesSimulees } from './communautes';
import { ConversationsSimulees } from './conversations';
import { EtatsFilsSimules } from './etatsFils';
import { ActionsSimulees } from './sondages';
import { ComposeurSimule, type MembreVu } from './composeur';
import { CompteSimule } from './compte';
import { routeContacts } from './contacts';
import { routeCompte, routeStandard, type ReponseSimulee, type StandardSimule } from './services';
import { ReglagesSimules, type ContexteReglages } from './reglages';
import { E2eSimule } from './e2e';
import { PosteSimule, type ContextePoste } from './poste';

export interface EntreeJournal {
  cmd: string;
  args: unknown;
}

const texteMicroAppeler = 'Une visio est ouverte et tient le micro : quittez la visio pour appeler.';
const texteMicroRepondre = 'Une visio est ouverte et tient le micro : quittez la visio pour répondre.';
/** As the core, when the engine refuses an answer because the computer's sound server does not answer. */
const texteReponseSansServeurSon = (qui: string) =>
  `Impossible de répondre à ${qui} : le serveur de son de l'ordinateur ne répond pas, ni micro ni haut-parleur. L'appel sonne encore : répondez quand le son sera revenu.`;
const texteVisioCoupee = 'Le standard ne répond pas : nouvel essai dans un instant.';
// The program's refusals of a call that no line can carry.
const texteNonRelie =
  "Ce poste n'est pas encore relié au standard du cabinet : appairez-le avec le code du cabinet, ou saisissez un compte d'émission (Réglages › Appels sortants).";
const texteStandardInjoignable = "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre d'état).";
const textePositionRefusee = "La position n'est pas autorisée : Réglages Système › Confidentialité › Service de localisation.";
const positionSimulee = { lat: 47.996, lon: -4.102, precision: 12 };

/** The switch's presence board: the reception is free, the two advisers are not; the claims line rings
 * only them. A station of three firms also sees another firm's adviser in a call. */
function tableauPresence(plusieursCabinets = false) {
  return {
    ...(plusieursCabinets ? { organisation: 'Cabinet Lemaout', organisations: ['Cabinet Lemaout', 'Agence Sud', 'Agence Nord'] } : {}),
    postes: [
      { id: '200', libelle: 'Accueil', ton: 'succes' },
      { id: '201', libelle: 'Morgane Le Goff', ton: 'danger' },
      { id: '202', libelle: 'Yann Kerbrat', ton: 'neutre' },
      ...(plusieursCabinets ? [{ id: '310', libelle: 'Gaëlle Morvan', ton: 'danger', etat: 'en_appel' }] : []),
    ],
    secretariats: [
      { etablissement: 'Quimper', libelle: 'Secrétariat Quimper', postes: ['200', '201', '202'], membres: [], regle: true },
      { etablissement: 'Quimper', libelle: 'Ligne sinistres', postes: ['201', '202'], membres: [], regle: false },
    ],
  };
}

/** Counts the components drawn since the page started (tests compare what a key typed draws). */
function compterRendus(sim: { rendus: number }): void {
  const suivant = options.diffed;
  options.diffed = (vnode) => {
    if (typeof vnode.type === 'function') sim.rendus += 1;
    suivant?.(vnode);
  };
}

export class Simulateur {
  /** Components drawn so far (see compterRendus). */
  rendus = 0;
  readonly scene: Scene;
  readonly parametres: ParametresSimulation;
  journal: EntreeJournal[] = [];
  private etat: Instantane;
  private historique: ReturnType<typeof historiqueInitial>;
  private standard: StandardSimule;
  private transcriptions = new Map<string, { seq: number; qui: string; texte: string }[]>();
  private abonnes = new Set<(i: Instantane) => void>();
  private abonnesVisio = new Set<(n: NotificationVisio) => void>();
  private abonnesMessage = new Set<(texte: string) => void>();
  /** The engine's refusal (its status line) of the next hold or resume asked, if one is scripted. */
  private refusBascule: string | null = null;
  /** How long the engine takes to answer a hold or a resume. */
  private delaiBascule = 300;
  /** As the core: the call each held call waits for (the one answered or taken back that held it). */
  private tenusPour = new Map<string, string>();
  private echecAppel: string | null = null;
  /** Without sound, how long after the command the engine's refusal of an answer comes (see
   * `refuserReponsesSansSonApres`). */
  private delaiRefusSansSon = 300;
  private salleOuverte: string | null = null;
  private visiosEntrantes: { appel: string; de: { nom: string; poste: string | null }; depuis: string; expire: string }[] = [];
  private reseauCoupe = false;
  private minuteurs = new Set<ReturnType<typeof setTimeout>>();
  private compteur = 0;
  private reglagesSimules = new ReglagesSimules();
  private posteSimule: PosteSimule;
  private refus = new Map<string, string>();
  private retards = new Map<string, number>();
  private reglagesSession: { ouverte: boolean; compteId?: string | null } = { ouverte: false };
  private lienEnAttente: unknown = null;
  private messages: MessageSimule[] = [];
  private espacesClient = new EspacesClientSimules();
  private compteAcces = new CompteSimule();
  private communautes = new CommunautesSimulees();
  private conversationsService = new ConversationsSimulees();
  private etatsFils: EtatsFilsSimules;
  private actionsConversations = new ActionsSimulees(
    this.conversationsService,
    () => this.parametres.capacites,
    (id) => this.communautes.route('GET', '/postes/v2/conversation', { requete: [['id', id]] })?.statut === 200,
  );
  private composeurSimule = new ComposeurSimule();
  private cleAppareil: string | null = null;
  /** The computer's address-book authorisation: granted, unless the page asked for "a_demander". */
  private autorisationContacts: string;
  /** The personal space (end-to-end commands and routes). */
  readonly e2e: E2eSimule;

  constructor(scene: string, parametres: ParametresSimulation = {}) {
    this.scene = (scenes as readonly string[]).includes(scene) ? (scene as Scene) : 'repos';
    this.parametres = parametres;
    this.autorisationContacts = parametres.contacts === 'a_demander' ? 'a_demander' : 'accordee';
    const maintenant = Date.now();
    this.etat = instantaneInitial(this.scene, parametres, maintenant);
    const echantillons = referenceEchantillons(maintenant);
    this.historique = historiqueInitial(echantillons);
    const cabinets = (this.etat.standard?.fiche?.cabinets ?? []) as string[];
    this.standard = {
      historique: historiqueStandardInitial(echantillons),
      cabinetsMuets: new Set(this.scene === 'standard-021' ? ['Agence Nord'] : []),
      premierCabinet: cabinets[0] ?? null,
      notes: [],
    };
    this.posteSimule = new PosteSimule(parametres.presence !== 'differee');
    this.e2e = new E2eSimule(parametres.e2e ?? null, maintenant);
    compterRendus(this);
    this.etatsFils = new EtatsFilsSimules(parametres.messagerie);
    if (parametres.e2e) this.reglagesSession.ouverte = true;
    this.messages = messagesInitiaux(echantillons, this.scene);
    if (this.scene === 'visio') this.salleOuverte = 'v1';
    if (this.scene === 'visio-entrant') this.simulerVisioEntrante('201', 'un collègue');
    const qualite = setInterval(() => this.fairDeriverQualite(), 2000);
    this.minuteurs.add(qualite as unknown as ReturnType<typeof setTimeout>);
  }

  /** Stops the simulator's timers (tests). */
  arreter(): void {
    for (const m of this.minuteurs) {
      clearTimeout(m);
      clearInterval(m as unknown as ReturnType<typeof setInterval>);
    }
    this.minuteurs.clear();
  }

  private contactsTelephone() {
    const accorde = this.autorisationContacts === 'accordee';
    return { autorisation: this.autorisationContacts, contacts: accorde ? [{ nom: 'Gwen Le Bihan', numeros: ['+33687654321'], empreintes: [] }] : [] };
  }

  /** Cuts or restores the simulated network. */
  couperReseau(coupe: boolean): void {
    this.reseauCoupe = coupe;
    const s = this.etat.standard!;
    if (coupe) {
      s.etat = 'echec';
      s.detail = 'Le standard ne répond pas.';
    } else {
      s.etat = 'inscrit';
      s.detail = null;
    }
    this.publier();
  }

  /** Makes a call ring, as the switch would (demonstrations and tests). */
  simulerEntrant(numero = '+33612345678', nom: string | null = null): string {
    const id = this.nouvelId('a');
    this.appels().push(this.nouvelAppel(id, { numero, nom, viaStandard: this.etat.standard?.configure === true }));
    this.publier();
    return id;
  }

  /** A station message arrives in a thread (demonstrations and tests). */
  simulerMessage(fil: string, texte: string, nom = 'Annaïg Cornec', vocal = false): string {
    const id = this.nouvelId('m');
    const m: MessageSimule = { id, fil, texte, auteur: { nom, moi: false }, date: maintenantRfc3339(Date.now()), lu: false };
    if (vocal) m.dureeMs = 12_000;
    this.messages.push(m);
    this.reviserMessagerie();
    this.publier();
    return id;
  }

  /** A colleague calls by video (demonstrations and tests); returns the video call's id. */
  simulerVisioEntrante(poste = '201', nom = ''): string {
    const id = this.nouvelId('v');
    const maintenant = Date.now();
    this.visiosEntrantes.push({ appel: id, de: { nom, poste }, depuis: maintenantRfc3339(maintenant), expire: maintenantRfc3339(maintenant + 30_000) });
    this.notifierVisio({ genre: 'entrants', entrants: this.visiosEntrantes.map((v) => ({ ...v })) });
    return id;
  }

  instantane(): Instantane {
    return JSON.parse(JSON.stringify(this.etat)) as Instantane;
  }

  abonner(rappel: (i: Instantane) => void): () => void {
    this.abonnes.add(rappel);
    rappel(this.instantane());
    return () => this.abonnes.delete(rappel);
  }

  surVisio(rappel: (n: NotificationVisio) => void): () => void {
    this.abonnesVisio.add(rappel);
    if (this.visiosEntrantes.length) rappel({ genre: 'entrants', entrants: [...this.visiosEntrantes] });
    return () => this.abonnesVisio.delete(rappel);
  }

  /** The program's `message` event: a single fact told to the user. */
  surEvenement(nom: string, rappel: (donnees: unknown) => void): () => void {
    if (nom !== 'message') return () => {};
    this.abonnesMessage.add(rappel);
    return () => this.abonnesMessage.delete(rappel);
  }

  /** Without sound, the engine's refusal of an answer comes `ms` after the command answered; at 0 it comes
   * before, and the page is never sent the answer asked (snapshots the window's side coalesced). */
  refuserReponsesSansSonApres(ms: number): void {
    this.delaiRefusSansSon = ms;
  }

  /** The engine refuses the next hold or resume with that status line (tests of refusals). */
  refuserProchaineBascule(statut: string): void {
    this.refusBascule = statut;
  }

  /** The engine's answers to holds and resumes come `ms` after they are asked, from now on. */
  ralentirBascules(ms: number): void {
    this.delaiBascule = ms;
  }

  /** The next call placed is accepted, then fails on the wire with that reason, as the program says it
   * (tests of failed dials). */
  echouerProchainAppel(raison: string): void {
    this.echecAppel = raison;
  }

  /** The next invocation of that command fails with that text (tests of refusals). */
  refuserProchain(nom: string, texte: string): void {
    this.refus.set(nom, texte);
  }

  /** The next invocation of that command answers `ms` later (a command still on its way). */
  retarderProchain(nom: string, ms: number): void {
    this.retards.set(nom, ms);
  }

  async executer<T = unknown>(nom: string, args: Args = {}): Promise<T> {
    const masque = nom === 'code_app_definir' || nom === 'code_app_verifier';
    this.journal.push({ cmd: nom, args: masque ? '[masqué]' : args });
    const retard = this.retards.get(nom);
    if (retard !== undefined) {
      this.retards.delete(nom);
      await new Promise((r) => setTimeout(r, retard));
    }
    try {
      const refus = this.refus.get(nom);
      if (refus !== undefined) {
        this.refus.delete(nom);
        throw refus;
      }
      return (await this.traiter(nom, args)) as T;
    } finally {
      this.publier();
    }
  }

  /** The save of a changed file: on a full disk the change stays and the command answers the write's text. */
  private enregistrer(fichier: string): null {
    if (this.parametres.disque === 'plein') throw `enregistrement de ${fichier} impossible : plus de place sur le disque`;
    return null;
  }

  private publier(): void {
    for (const a of Array.from(this.abonnes)) a(this.instantane());
  }

  private notifierVisio(n: NotificationVisio): void {
    for (const a of Array.from(this.abonnesVisio)) a(n);
  }

  private plusTard(ms: number, action: () => void): void {
    const m = setTimeout(() => {
      this.minuteurs.delete(m);
      action();
      this.publier();
    }, ms);
    this.minuteurs.add(m);
  }

  private nouvelId(prefixe: string): string {
    this.compteur += 1;
    return `${prefixe}${Date.now().toString(36)}${this.compteur}`;
  }

  private appels(): AppelInstantane[] {
    return (this.etat.appels ??= []);
  }

  /** The call and, in a conference, its other members. */
  private ensemble(ap: AppelInstantane): AppelInstantane[] {
    return ap.conference ? this.appels().filter((x) => x === ap || (x.conference && x.phase !== 'termine')) : [ap];
  }

  /** Holds every call in progress but `ap` and its conference, each waiting for `ap`. */
  private tenirLesAutres(ap: AppelInstantane): void {
    const gardes = this.ensemble(ap);
    for (const x of this.appels())
      if (!gardes.includes(x) && x.phase === 'en_cours') {
        this.basculer(x, 'attente');
        this.tenusPour.set(String(x.id), String(ap.id));
      }
  }

  /** The other side hangs up call `id` (tests). */
  simulerFinDistante(id: string): void {
    this.terminer(this.appel(id));
    this.publier();
  }

  /** As the core: when an answered call ends while no call is live, the calls held for it are named. */
  private direTenusPour(a: AppelInstantane): void {
    const tenus = this.appels().filter((x) => x.phase === 'attente' && this.tenusPour.get(String(x.id)) === a.id);
    for (const x of tenus) this.tenusPour.delete(String(x.id));
    if (!a.decrocheLe || !tenus.length || this.appels().some((x) => x.phase === 'en_cours')) return;
    const nom = (x: AppelInstantane) => (typeof x.nom === 'string' && x.nom ? x.nom : typeof x.numero === 'string' && x.numero ? x.numero : 'votre correspondant');
    const noms = tenus.map(nom);
    const liste = noms.length === 1 ? noms[0] : `${noms.slice(0, -1).join(', ')} et ${noms[noms.length - 1]}`;
    const texte = `Appel avec ${nom(a)} terminé : ${noms.length === 1 ? `l'appel avec ${liste} est` : `les appels avec ${liste} sont`} toujours en attente.`;
    for (const f of Array.from(this.abonnesMessage)) f(texte);
  }

  /** As the core: a hold or a resume shows at once as asked, pending (`basculeEnCours`) until the engine
   * answers a moment later; a refusal puts the call back where the wire kept it and the program says so. */
  private basculer(ap: AppelInstantane, phase: 'attente' | 'en_cours'): void {
    ap.phase = phase;
    if (phase === 'en_cours') this.tenusPour.delete(String(ap.id));
    if (ap.basculeEnCours) return;
    ap.basculeEnCours = true;
    this.plusTard(this.delaiBascule, () => {
      ap.basculeEnCours = false;
      const refus = this.refusBascule;
      this.refusBascule = null;
      if (refus === null || ap.phase === 'termine') return;
      const nom = typeof ap.nom === 'string' && ap.nom ? ap.nom : 'votre correspondant';
      const tenir = ap.phase === 'attente';
      ap.phase = tenir ? 'en_cours' : 'attente';
      // As the program: a SIP status line is the other phone's answer on the wire, anything else the engine's.
      const par = /^[3-6]\d\d( |$)/.test(refus) ? "par l'autre téléphone" : 'par le moteur SIP';
      const texte = tenir ? `Mise en attente refusée ${par} (${refus}) : ${nom} vous entend toujours.` : `Reprise refusée ${par} (${refus}) : ${nom} reste en attente.`;
      for (const f of Array.from(this.abonnesMessage)) f(texte);
    });
  }

  /** A new call as the program makes it: through the firm's switch only when the phone has one. */
  private nouvelAppel(id: string, champs: Partial<AppelInstantane>): AppelInstantane {
    return appel(id, { viaStandard: this.etat.standard?.configure === true, ...champs }, Date.now());
  }

  private appel(id: unknown): AppelInstantane {
    const a = this.appels().find((x) => x.id === id && x.phase !== 'termine');
    if (!a) throw 'Appel introuvable';
    return a;
  }

  private terminer(a: AppelInstantane): void {
    a.phase = 'termine';
    this.tenusPour.delete(String(a.id));
    this.direTenusPour(a);
    const repondu = !!a.decrocheLe;
    const debut = String(a.debut ?? maintenantRfc3339(Date.now()));
    const duree = repondu ? Math.max(1, Math.round((Date.now() - Date.parse(String(a.decrocheLe))) / 1000)) : 0;
    const entrant = a.sens !== 'sortant';
    const numero = typeof a.numero === 'string' ? a.numero : null;
    const nom = typeof a.nom === 'string' ? a.nom : null;
    this.historique.unshift({
      id: this.nouvelId('h'),
      sens: entrant ? 'entrant' : 'sortant',
      numero,
      nom,
      debut,
      dureeSecondes: duree,
      issue: repondu ? 'ABOUTI' : 'NON_REPONDU',
      manque: entrant && !repondu,
      vu: !entrant || repondu,
      enregistrement: 'aucun',
      note: false,
    });
    const interne = !!numero && /^\d{1,6}$/.test(numero);
    this.standard.historique.unshift({
      id: this.nouvelId('s'),
      sens: entrant ? 'entrant' : 'sortant',
      numero,
      nom,
      debut,
      dureeSecondes: duree,
      issue: repondu ? (entrant ? 'repondu' : 'emis') : entrant ? 'manque' : 'non_repondu',
      vu: !entrant || repondu,
      interne,
      posteCorrespondant: interne ? numero : null,
      masque: !numero,
      organisation: null,
    });
    this.etat.revisionHistorique = Number(this.etat.revisionHistorique ?? 0) + 1;
    this.plusTard(450, () => {
      this.etat.appels = this.appels().filter((x) => x !== a);
    });
  }

  /** The live transcription of a call: a 404 for a call not yet transcribed, else the segments after a cursor.
   * While a listening session runs (and the user has no call of their own), it is the listened call's, whose
   * words in progress name their speaker. */
  private transcription(args: Args): Promise<ReponseSimulee> {
    const apres = Number(new Map(((args.requete as [string, string][] | undefined) ?? []).map(([k, v]) => [k, v])).get('apres') ?? 0) || 0;
    const courant = this.appels().find((x) => x.phase === 'en_cours');
    const ecoute = !courant && this.supervision ? `ecoute:${this.supervision.poste}` : null;
    return new Promise((resoudre) =>
      this.plusTard(ecoute ? 800 : 1500, () => {
        const id = courant?.id ?? ecoute;
        if (!id) return resoudre({ statut: 404, corps: { erreur: 'aucun appel' } });
        let segments = this.transcriptions.get(id);
        if (!segments) {
          this.transcriptions.set(id, []);
          return resoudre({ statut: 404, corps: { erreur: 'transcription absente' } });
        }
        const phrases = ecoute
          ? ['Bonjour, je rappelle au sujet de mon contrat.', 'Je vous écoute, quel est votre numéro de dossier ?', 'C’est le 4471, au nom de Guivarc’h.']
          : ['Bonjour, je vous appelle pour mon dossier.', 'Bien sûr, je regarde tout de suite.', 'Merci beaucoup.'];
        if (segments.length < 3) {
          segments.push({ seq: segments.length + 1, qui: segments.length % 2 ? 'poste' : 'appelant', texte: phrases[segments.length] });
          segments = [...segments];
        }
        const enCours = ecoute && segments.length === 3 ? { qui: 'poste', texte: 'Je retrouve votre contrat' } : '';
        resoudre({ statut: 200, corps: { appel: id, segments: segments.filter((x) => x.seq > apres), curseur: segments.length, enCours } });
      }),
    );
  }

  private fairDeriverQualite(): void {
    let change = false;
    for (const a of this.appels()) {
      if (a.phase !== 'en_cours') continue;
      const perte = Math.max(0, Math.round((Number(a.perte ?? 0) + (Math.random() * 0.3 - 0.15)) * 10) / 10);
      const gigue = Math.max(1, Math.round(Number(a.gigue ?? 1) + (Math.random() * 3 - 1.5)));
      const qualite = perte < 1 && gigue < 30 ? 'bonne' : perte < 3 ? 'moyenne' : 'mauvaise';
      if (perte !== a.perte || gigue !== a.gigue || qualite !== a.qualite) change = true;
      Object.assign(a, { perte, gigue, qualite });
    }
    if (change) this.publier();
  }

  private message(id: unknown): MessageSimule {
    const m = this.messages.find((x) => x.id === id);
    if (!m) throw 'Message introuvable.';
    return m;
  }

  private reviserMessagerie(): void {
    const vue = this.etat.poste?.messagerie;
    if (vue) vue.revision += 1;
  }

  /** A message sent to a station thread; the recipient names the thread. */
  private envoyerMessage(nom: string, a: Args): MessageSimule {
    const d = (a.destinataire ?? null) as Args | null;
    const fil =
      d?.type === 'poste' ? `direct:poste:${String(d.id)}` : d?.type === 'membre' ? `direct:membre:${String(d.id)}` : d?.type === 'secretariat' || d?.type === 'agence' ? `${String(d.type)}:${String(d.etablissement)}` : d?.type === 'fil' ? String(d.cle ?? '') : '';
    if (!fil) throw 'Choisissez d\'abord un destinataire.';
    if (this.reseauCoupe) throw 'Le standard ne répond pas.';
    const texte = typeof a.texte === 'string' ? a.texte : null;
    if (nom === 'envoyer_message' && !texte?.trim()) throw 'Le message est vide.';
    const m: MessageSimule = { id: this.nouvelId('m'), fil, texte, auteur: { nom: 'Poste 204', moi: true }, date: maintenantRfc3339(Date.now()), lu: true };
    if (nom === 'envoyer_piece') {
      const taille = Math.floor((String(a.fichier ?? '').replace(/=+$/, '').length * 3) / 4);
      m.pieces = [{ id: this.nouvelId('p'), nom: String(a.nom ?? 'fichier'), mime: 'application/octet-stream', taille }];
    }
    if (nom === 'envoyer_vocal') m.dureeMs = Number(a.dureeMs) || 0;
    this.messages.push(m);
    this.reviserMessagerie();
    return { ...m };
  }

  private standardSimule(args: Args): ReponseSimulee {
    if (this.reseauCoupe || this.parametres.standard === 'injoignable') return { statut: 503, corps: { erreur: 'standard arrêté' } };
    return routeStandard(String(args.methode ?? 'GET'), String(args.chemin ?? ''), args, this.standard);
  }

  private traiter(nom: string, a: Args): unknown {
    if (nom.startsWith('e2e_')) return this.e2e.executer(nom, a);
    const visio = gestionnaire(this.gestionnairesVisio(), nom);
    if (visio) {
      if (this.reseauCoupe) throw texteVisioCoupee;
      return visio(a);
    }
    const g =
      gestionnaire(this.reglagesSimules.gestionnaires(this.contexteReglages()), nom) ??
      gestionnaire(this.posteSimule.gestionnaires(this.contextePoste()), nom) ??
      gestionnaire(this.gestionnairesPropres(), nom) ??
      gestionnaire(sansEffet, nom);
    if (!g) throw `Commande inconnue : ${nom}`;
    return g(a);
  }

  /** Every name the simulator answers; the others fail as unknown. */
  commandes(): string[] {
    const parties = [this.e2e.gestionnaires(), this.gestionnairesVisio(), this.reglagesSimules.gestionnaires(this.contexteReglages()), this.posteSimule.gestionnaires(this.contextePoste()), this.gestionnairesPropres(), sansEffet];
    return [...new Set(parties.flatMap((g) => Object.keys(g)))].sort();
  }

  private contexteReglages(): ContexteReglages {
    return {
      etat: this.etat,
      scene: this.scene,
      reseauCoupe: this.reseauCoupe,
      logicielInjoignable: this.parametres.logiciel === 'injoignable',
      plusTard: (ms, action) => this.plusTard(ms, action),
    };
  }

  private contextePoste(): ContextePoste {
    return {
      etat: this.etat,
      scene: this.scene,
      reseauCoupe: this.reseauCoupe,
      appel: (id) => this.appel(id),
      placer: (numero, nomAppel) => {
        const id = this.nouvelId('a');
        const ap = this.nouvelAppel(id, { phase: 'numerotation', sens: 'sortant', numero, nom: nomAppel });
        this.appels().push(ap);
        this.plusTard(450, () => {
          if (ap.phase === 'numerotation') Object.assign(ap, { phase: 'en_cours', decrocheLe: maintenantRfc3339(Date.now()), qualite: 'bonne' });
        });
        return id;
      },
      retirer: (ap) => {
        ap.phase = 'termine';
        this.plusTard(450, () => {
          this.etat.appels = this.appels().filter((x) => x !== ap);
        });
      },
      message: (id) => this.message(id),
    };
  }

  /** The commands the simulator's own state answers (calls, history, settings, account, messages …). */
  private gestionnairesPropres(): Gestionnaires {
    return {
      etat: () => this.instantane(),
      version_appli: () => 'simulation',
      appeler: (a) => {
        const numero = typeof a.numero === 'string' ? a.numero.trim() : '';
        if (!numero) throw 'Numéro vide';
        // As the program: without an outside account the switch carries the call, so it must be paired and
        // registered; a SIP address always goes through the switch.
        const exterieur = this.etat.compteSip?.configure === true;
        const standard = this.etat.standard;
        if (!exterieur && standard?.configure !== true) throw texteNonRelie;
        if (standard?.configure === true && standard.etat !== 'inscrit' && (!exterieur || numero.startsWith('sip:'))) throw texteStandardInjoignable;
        if (this.scene === 'sortants-fermes' && !estUrgence(numero)) throw 'Appels sortants fermés par le cabinet.';
        if (this.salleOuverte && !estUrgence(numero)) throw texteMicroAppeler;
        const id = this.nouvelId('a');
        const ap = this.nouvelAppel(id, { phase: 'numerotation', sens: 'sortant', numero });
        this.appels().push(ap);
        const echec = this.echecAppel;
        this.echecAppel = null;
        this.plusTard(450, () => {
          if (ap.phase !== 'numerotation') return;
          if (echec === null) Object.assign(ap, { phase: 'en_cours', decrocheLe: maintenantRfc3339(Date.now()), qualite: 'bonne' });
          else {
            this.terminer(ap);
            for (const f of Array.from(this.abonnesMessage)) f(`Appel vers ${numero} non abouti : ${echec}`);
          }
        });
        return id;
      },
      decrocher: (a) => {
        const ap = this.appel(a.id);
        if (this.salleOuverte) throw texteMicroRepondre;
        if (ap.phase === 'sonne') ap.decrocherDemande = true;
        // As the core, without a sound server: the engine refuses the answer, the call rings on, the user is
        // told why.
        if (this.parametres.son === 'absent') {
          if (!ap.decrocherDemande) return null;
          const refuser = () => {
            if (ap.phase !== 'sonne' || !ap.decrocherDemande) return;
            ap.decrocherDemande = false;
            const qui = typeof ap.nom === 'string' && ap.nom ? ap.nom : typeof ap.numero === 'string' && ap.numero ? ap.numero : 'votre correspondant';
            for (const f of Array.from(this.abonnesMessage)) f(texteReponseSansServeurSon(qui));
          };
          if (this.delaiRefusSansSon > 0) this.plusTard(this.delaiRefusSansSon, refuser);
          else refuser();
          return null;
        }
        // As the core: the calls in progress wait on hold while the user talks with this caller.
        if (ap.phase === 'sonne') this.tenirLesAutres(ap);
        this.plusTard(450, () => {
          if (ap.phase === 'sonne') Object.assign(ap, { phase: 'en_cours', decrocheLe: maintenantRfc3339(Date.now()), qualite: 'bonne' });
        });
        return null;
      },
      raccrocher: (a) => {
        this.terminer(this.appel(a.id));
        return null;
      },
      muet: (a) => {
        this.appel(a.id).muet = a.actif === true;
        return null;
      },
      attente: (a) => {
        // As the core: a conference goes on hold and comes back whole; a call taken back holds the others.
        const ap = this.appel(a.id);
        const tenir = a.active === true;
        const depart = tenir ? 'en_cours' : 'attente';
        if (ap.phase !== depart) return null;
        if (!tenir) this.tenirLesAutres(ap);
        for (const x of this.ensemble(ap)) if (x.phase === depart) this.basculer(x, tenir ? 'attente' : 'en_cours');
        return null;
      },
      basculer: (a) => {
        const ap = this.appel(a.id);
        for (const autre of this.appels()) if (autre !== ap && autre.phase === 'en_cours') autre.phase = 'attente';
        ap.phase = 'en_cours';
        return null;
      },
      conference: (a) => {
        const ap = this.appel(a.id);
        ap.conference = true;
        ap.phase = 'en_cours';
        const lie = this.appels().find((x) => x.id === ap.lieA);
        if (lie) Object.assign(lie, { conference: true, phase: 'en_cours' });
        return null;
      },
      dtmf: (a) => {
        this.appel(a.id);
        return null;
      },
      transfert_aveugle: (a) => {
        // As the program: the call is being transferred until the engine says the transfer went through.
        const ap = this.appel(a.id);
        ap.phase = 'transfert';
        this.plusTard(450, () => {
          if (ap.phase === 'transfert') this.terminer(ap);
        });
        return null;
      },
      transferer_a_qor: (a) => {
        // As the station: without a number for Qor (the directory's or the settings'), the transfer is refused.
        const numero = this.etat.reglages?.numeroQor;
        if (!this.etat.annuaire?.qor && !(typeof numero === 'string' && numero))
          throw "Qor n'est pas joignable en transfert : le cabinet ne l'a pas déclarée.";
        this.terminer(this.appel(a.id));
        return null;
      },
      transfert_assiste_debut: (a) => {
        const ap = this.appel(a.id);
        ap.phase = 'attente';
        const id = this.nouvelId('a');
        ap.lieA = id;
        this.appels().push(this.nouvelAppel(id, { phase: 'numerotation', sens: 'sortant', numero: String(a.cible ?? ''), lieA: ap.id }));
        this.plusTard(450, () => {
          const b = this.appels().find((x) => x.id === id);
          if (b && b.phase === 'numerotation') Object.assign(b, { phase: 'en_cours', decrocheLe: maintenantRfc3339(Date.now()) });
        });
        return id;
      },
      transfert_assiste_finir: (a) => {
        const ap = this.appel(a.id);
        const lie = this.appels().find((x) => x.id === ap.lieA);
        this.terminer(ap);
        if (lie && lie.phase !== 'termine') this.terminer(lie);
        return null;
      },
      transfert_assiste_annuler: (a) => {
        // Back to the caller: the consulted leg ends, the held leg resumes.
        const ap = this.appel(a.id);
        const lie = this.appels().find((x) => x.id === ap.lieA && x.phase !== 'termine');
        const tenu = ap.phase === 'attente' || !lie ? ap : lie;
        const consulte = tenu === ap ? lie : ap;
        if (consulte) this.terminer(consulte);
        Object.assign(tenu, { lieA: null, phase: 'en_cours' });
        return null;
      },
      ...pour(['inviter', 'transfert_avant_reponse', 'conserver_enregistrement'], (a) => {
        this.appel(a.id);
        return null;
      }),
      salle_visio_ouverte: () => this.salleOuverte !== null,
      fermer_salle_visio: () => {
        this.salleOuverte = null;
        return null;
      },
      historique: () => this.historique.map((l) => ({ ...l })),
      effacer_historique: () => {
        this.historique = [];
        this.etat.revisionHistorique = Number(this.etat.revisionHistorique ?? 0) + 1;
        return null;
      },
      marquer_manques_vus: () => {
        this.etat.manquesNonVus = 0;
        return this.enregistrer('historique.kzv');
      },
      noms_numeros: () => ({}),
      modifier_reglages: (a) => {
        const r = (a.reglages ?? {}) as Args;
        const entier = (v: unknown, min: number, max: number) => v === undefined || (Number.isInteger(v) && (v as number) >= min && (v as number) <= max);
        if (!entier(r.volumeSonnerie, 0, 255) || !entier(r.gainMicro, -128, 127) || !entier(((r.reseau ?? {}) as Args).keepalive, 0, 4294967295))
          throw 'Réglages refusés : une valeur est hors des limites.';
        this.etat.reglages = fusionner(this.etat.reglages! as Args, r) as typeof this.etat.reglages;
        return null;
      },
      ne_pas_deranger: (a) => {
        this.etat.ne_pas_deranger = a.actif === true;
        return this.enregistrer('reglages.json');
      },
      oublier_compte_sip: () => {
        this.etat.compteSip = { configure: false, identite: null, serveur: null };
        this.etat.inscription = { etat: 'non_configure', detail: null, identite: null };
        return null;
      },
      oublier_compte_standard: () => {
        this.etat.standard = { configure: false, etat: 'non_configure', detail: null, identite: null, fiche: null };
        return null;
      },
      code_app_etat: () => {
        if (this.parametres.codes === 'aucun') return { defini: false, verrouille: false, bloqueJusqua: null };
        return { defini: this.reglagesSimules.codeApp !== null, verrouille: false, bloqueJusqua: null, essaisRestants: 5 };
      },
      code_app_verifier: (a) => {
        if (this.reglagesSimules.codeApp !== null && a.code === this.reglagesSimules.codeApp) return { ok: true, essaisRestants: null, bloqueJusqua: null, verrouille: false };
        return { ok: false, essaisRestants: 4, bloqueJusqua: null, verrouille: false };
      },
      biometrie_etat: () => ({ disponible: false, type: 'aucun', verrouillage: true }),
      biometrie_confirmer: () => ({ ok: true }),
      cle_appareil_creer: () => {
        this.cleAppareil = 'sim-cle-1';
        return { cleId: this.cleAppareil, clePublique: 'MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE', protection: 'polkit' };
      },
      cle_appareil_etat: () => ({ cleId: this.cleAppareil, clePublique: this.cleAppareil ? 'MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE' : null }),
      cle_appareil_signer: () => {
        // The page keeps its own record of the key; the simulated keystore signs for it.
        return { signature: 'MEUCIQ', signatureP1363: 'c2lnbmF0dXJl', cleId: this.cleAppareil ?? 'sim-cle-1' };
      },
      cle_appareil_effacer: () => {
        this.cleAppareil = null;
        return null;
      },
      v2_session_etat: () => ({ ouverte: this.reglagesSession.ouverte, compteId: this.reglagesSession.ouverte ? (this.reglagesSession.compteId ?? this.e2e.compteId) : null }),
      v2_session: (a) => {
        // As the program does: a token stores the session, none clears it.
        this.reglagesSession.ouverte = typeof a.jeton === 'string' && a.jeton !== '';
        this.reglagesSession.compteId = this.reglagesSession.ouverte && typeof a.compteId === 'string' ? a.compteId : null;
        return { ouverte: this.reglagesSession.ouverte, compteId: this.reglagesSession.compteId };
      },
      v2_telecharger_export: (a) => {
        if (typeof a.chemin !== 'string' || !a.chemin.startsWith('/comptes/v2/')) throw "Le lien d'export a expiré : relancez l'export.";
        return { nom: 'tarvenn-export.zip', emplacement: '/home/poste/Téléchargements' };
      },
      v2_requete: (a) => this.compte(a),
      v2_lire_piece: (a) => {
        if (this.reseauCoupe) throw "Le fichier ne s'ouvre pas pour l'instant.";
        return this.reglagesSimules.lirePieceNote(a.url) ?? this.conversationsService.lirePiece(a.url);
      },
      api_poste: (a) => {
        if (a.chemin === '/postes/transcription' && !this.reseauCoupe && this.parametres.standard !== 'injoignable') return this.transcription(a);
        return this.standardSimule(a);
      },
      fiche_appelant: (a) => {
        // A station the switch does not know: the program refuses before any request.
        if (this.parametres.standard === 'non-relie') throw "Ce poste n'est pas relié au standard du cabinet.";
        return this.standardSimule({ ...a, chemin: '/postes/fiche' });
      },
      envoyer_message: (a) => this.envoyerMessage('envoyer_message', a),
      envoyer_piece: (a) => this.envoyerMessage('envoyer_piece', a),
      envoyer_vocal: (a) => this.envoyerMessage('envoyer_vocal', a),
      reagir_message: (a) => {
        const m = this.message(a.id);
        const emoji = String(a.emoji ?? '');
        const r = (m.reactions ??= []);
        const e = r.find((x) => x.emoji === emoji);
        if (a.ajouter === true) {
          if (e && !e.moi) Object.assign(e, { nombre: e.nombre + 1, moi: true });
          else if (!e) r.push({ emoji, nombre: 1, moi: true });
        } else if (e?.moi) {
          Object.assign(e, { nombre: e.nombre - 1, moi: false });
          m.reactions = r.filter((x) => x.nombre > 0);
        }
        this.reviserMessagerie();
        return { ...m };
      },
      modifier_message: (a) => {
        const m = this.message(a.id);
        if (!m.auteur.moi) throw 'Seuls vos messages se modifient.';
        const t = typeof a.texte === 'string' ? a.texte.trim() : '';
        if (!t) throw 'Le message est vide.';
        Object.assign(m, { texte: t, modifie: true });
        this.reviserMessagerie();
        return { ...m };
      },
      supprimer_message: (a) => {
        const m = this.message(a.id);
        if (!m.auteur.moi) throw 'Seuls vos messages se suppriment.';
        Object.assign(m, { texte: null, supprime: true });
        this.reviserMessagerie();
        return null;
      },
      marquer_messages_lus: (a) => {
        const ids = new Set(Array.isArray(a.ids) ? (a.ids as unknown[]) : []);
        for (const m of this.messages) if (ids.has(m.id)) m.lu = true;
        const vue = this.etat.poste?.messagerie;
        if (vue) vue.nonLus = this.messages.filter((m) => !m.auteur.moi && !m.lu).length;
        return null;
      },
      lire_vocal: (a) => {
        this.message(a.id);
        throw "Ce vocal ne s'écoute pas encore ici : lisez sa transcription.";
      },
      enregistrer_piece: (a) => {
        this.message(a.id);
        return `/home/poste/Téléchargements/${String(a.piece ?? 'piece')}`;
      },
      messagerie: () => {
        return {
          disponible: true,
          messages: this.messages.map((m) => JSON.parse(JSON.stringify(m)) as MessageSimule),
          presence: { ...(this.etat.standard?.configure ? tableauPresence(this.scene === 'standard-021') : {}), ...this.posteSimule.presence('204') },
          nonLus: this.messages.filter((m) => !m.auteur.moi && m.lu === false).length,
          erreur: null,
          revision: this.etat.poste?.messagerie.revision ?? 0,
        };
      },
      lien_v2_en_attente: () => {
        const l = this.lienEnAttente;
        this.lienEnAttente = null;
        return l;
      },
      notifications_systeme: () => 'autorisees',
      contacts_etat: () => ({ autorisation: this.autorisationContacts, contacts: [] }),
      contacts_demander: () => {
        this.autorisationContacts = 'accordee';
        return this.contactsTelephone();
      },
      contacts_telephone: () => this.contactsTelephone(),
      position_actuelle: () => {
        if (this.parametres.position === 'refusee') throw textePositionRefusee;
        return { ...positionSimulee };
      },
      position_suivre: (a) => {
        if (this.parametres.position === 'refusee') throw textePositionRefusee;
        const longueur = ({ '15min': 900, '1h': 3_600, '8h': 28_800 } as Record<string, number>)[String(a.duree)];
        if (!longueur) throw 'Durée de partage inconnue : 15 min, 1 h ou 8 h.';
        this.partagePosition = new Date(Math.floor(Date.now() / 1000 + longueur) * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
        window.dispatchEvent(new CustomEvent('tarvenn:position_v2', { detail: { etat: 'position', position: { ...positionSimulee }, jusqua: this.partagePosition } }));
        return { jusqua: this.partagePosition };
      },
      position_arreter: () => {
        const jusqua = this.partagePosition;
        this.partagePosition = null;
        if (jusqua) window.dispatchEvent(new CustomEvent('tarvenn:position_v2', { detail: { etat: 'fin', jusqua } }));
        return null;
      },
      rechercher_clients: () => [],
      fiche: (a) => new Promise((resoudre) => this.plusTard(350, () => resoudre(ficheSimulee(this.parametres.logiciel === 'injoignable' ? '' : String(a.numero ?? ''))))),
      fiche_client: (a) => {
        return new Promise((resoudre) =>
          this.plusTard(350, () => resoudre(a.clientId === 'client-c1' && this.parametres.logiciel !== 'injoignable' ? ficheSimulee('+33612345678') : null)),
        );
      },
    };
  }

  private supervision: { poste: string; mode: string; depuisMs: number } | null = null;
  /** The end of the device's position sharing, while one runs. */
  private partagePosition: string | null = null;

  /** The team's calls as the phone service's supervision sees them, and one listening session. */
  private superviser(a: Args): ReponseSimulee {
    if (this.parametres.capacites === 'aucune') return { statut: 404, corps: {} };
    const corps = (a.corps ?? {}) as Args;
    const maintenant = Date.now();
    switch (corps.action) {
      case 'etat':
        return {
          statut: 200,
          corps: {
            appels: [
              { poste: '201', depuisMs: maintenant - 125_000, ecoutable: true, raison: null, ecoute: false, sens: 'entrant', enAttente: false },
              { poste: '202', depuisMs: maintenant - 40_000, ecoutable: false, raison: 'sortant', ecoute: false, sens: 'sortant', enAttente: false },
            ],
            session: this.supervision,
          },
        };
      case 'demarrer':
        if (this.supervision) return { statut: 409, corps: { motif: 'session_ouverte' } };
        if (corps.cible !== '201') return { statut: 409, corps: { motif: 'aucun_appel' } };
        this.supervision = { poste: '201', mode: String(corps.mode ?? 'ecouter'), depuisMs: maintenant };
        // The listened call is already being transcribed.
        this.transcriptions.set('ecoute:201', []);
        return { statut: 200, corps: { session: this.supervision } };
      case 'mode':
        if (!this.supervision) return { statut: 409, corps: { motif: 'aucune_session' } };
        this.supervision.mode = String(corps.mode);
        return { statut: 200, corps: { session: this.supervision } };
      case 'arreter':
        if (this.supervision) this.transcriptions.delete(`ecoute:${this.supervision.poste}`);
        this.supervision = null;
        return { statut: 200, corps: {} };
      default:
        return { statut: 400, corps: { erreur: 'action inconnue' } };
    }
  }

  private compte(a: Args): ReponseSimulee {
    // "injoignable": the maker's services give no answer at all (the switch itself still answers).
    if (this.reseauCoupe || this.parametres.capacites === 'injoignable') throw 'Le service ne répond pas.';
    if (a.chemin === '/postes/v2/supervision' && String(a.methode).toUpperCase() === 'POST') return this.superviser(a);
    const preferences = this.reglagesSimules.routePreferences(String(a.espace ?? 'compte'), String(a.methode ?? 'GET'), String(a.chemin ?? ''), (a.corps ?? {}) as Args, this.parametres.capacites !== 'aucune');
    if (preferences) return preferences;
    const actions = this.parametres.capacites === 'aucune' ? null : this.actionsConversations.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a);
    if (actions) return actions;
    const listes = this.reglagesSimules.routeListes(String(a.espace ?? 'compte'), String(a.methode ?? 'GET'), String(a.chemin ?? ''), a, this.parametres.capacites !== 'aucune', (id) =>
      this.conversationsService.prendreTeleversement(id, 'notes'),
    );
    if (listes) return listes;
    const client = this.parametres.capacites === 'aucune' ? null : this.espacesClient.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), (a.corps ?? {}) as Args);
    if (client) return client;
    const acces = this.parametres.capacites === 'aucune' ? null : this.compteAcces.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), (a.corps ?? {}) as Args);
    if (acces) return acces;
    const etats =
      this.parametres.capacites === 'aucune'
        ? null
        : this.etatsFils.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a, {
            nonLus: () => this.conversationsService.route('GET', String(a.chemin ?? ''), a),
            silences: () => this.communautes.silences(),
            liste: () => this.communautes.route('GET', String(a.chemin ?? ''), a),
            dernier: (id) => this.conversationsService.dernier(id),
          });
    if (etats) return etats;
    // "sans:a,b": every feature but the ones named.
    const sans = this.parametres.capacites?.startsWith('sans:') ? this.parametres.capacites.slice('sans:'.length).split(',') : [];
    const base = String(a.chemin ?? '').startsWith('/comptes/') ? '/comptes/v2' : '/postes/v2';
    const membres = (id: string): MembreVu[] | null => {
      const r = this.communautes.route('GET', `${base}/conversation`, { requete: [['id', id]] });
      const l = r?.statut === 200 ? (r.corps as { membres?: unknown }).membres : null;
      return Array.isArray(l) ? (l as MembreVu[]) : null;
    };
    const composeur = this.parametres.capacites === 'aucune' ? null : this.composeurSimule.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a, { sans, membres });
    if (composeur) return composeur;
    const completer = (r: ReponseSimulee) => this.composeurSimule.completer(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a, r, sans);
    const messages = this.parametres.capacites === 'aucune' ? null : this.conversationsService.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a);
    if (messages) return completer(messages);
    // Both the personal space and the groups answer GET /conversation: an id one of them does not know may
    // be the other's.
    const e2e = this.parametres.capacites === 'aucune' ? null : this.e2e.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a);
    if (e2e && e2e.statut !== 404) return e2e;
    const groupes = this.parametres.capacites === 'aucune' ? null : this.communautes.route(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a);
    if (groupes) return completer(groupes);
    if (e2e) return e2e;
    const contacts = this.parametres.capacites === 'aucune' ? null : routeContacts(String(a.methode ?? 'GET'), String(a.chemin ?? ''), a);
    if (contacts) return contacts;
    return routeCompte(String(a.espace ?? 'compte'), String(a.methode ?? 'GET'), String(a.chemin ?? ''), a, {
      capacites: this.parametres.capacites !== 'aucune',
      forfaitAtteint: this.parametres.capacites === 'forfait-atteint',
      sans,
    });
  }

  /** The video commands: none is answered while the network is down. */
  private gestionnairesVisio(): Gestionnaires {
    return {
      ouvrir_salle_visio: (a) => {
        // As the core: the established calls the user agreed to hold go on hold (a conference whole).
        const tenir = Array.isArray(a.tenir) ? a.tenir : [];
        for (const ap of this.appels())
          if (ap.phase === 'en_cours' && tenir.includes(ap.id)) for (const x of this.ensemble(ap)) if (x.phase === 'en_cours') this.basculer(x, 'attente');
        this.salleOuverte = String(a.appel ?? 'salle');
        return null;
      },
      visio_entrants: () => this.visiosEntrantes.map((v) => ({ ...v, de: { ...v.de } })),
      visio_appeler: (a) => this.appelerVisio(String(a.cible ?? '')),
      visio_geste: (a) => this.gesteVisio(String(a.id ?? ''), String(a.geste ?? '')),
      visio_etat: (a) => this.attendreVisio(String(a.id ?? ''), String(a.etat ?? ''), Math.min(25, Number(a.attendre ?? 0) || 0) * 1000),
      visio_canaux: (a) => {
        const numero = String(a.numero ?? '').replace(/\D/g, '');
        if (numero.endsWith('0000')) return { fiche: false, sms: false, email: false, raison: 'aucune fiche' };
        return { fiche: true, sms: true, email: !numero.endsWith('99'), raison: null };
      },
      visio_client: () => {
        const id = this.nouvelId('v');
        this.visios.set(id, { etat: 'accepte', lien: `https://visio.tarvenn.example/salle/${id}` });
        return { lienMembre: `https://visio.tarvenn.example/salle/${id}`, lienInvite: `https://visio.tarvenn.example/invite/${id}`, issue: 'envoye', message: 'Visio ouverte.' };
      },
      relire_visio: () => null,
    };
  }

  private visios = new Map<string, { etat: string; lien: string | null }>();
  private attentesVisio = new Set<() => void>();

  private changerVisio(id: string, etat: string): void {
    const v = this.visios.get(id);
    if (!v || v.etat === etat) return;
    v.etat = etat;
    for (const r of Array.from(this.attentesVisio)) r();
  }

  private enregistrementVisio(id: string): Args {
    const v = this.visios.get(id) ?? { etat: 'termine', lien: null };
    return { appel: id, etat: v.etat, role: 'appelant', de: null, vers: null, lien: v.etat === 'accepte' ? v.lien : null, expire: null };
  }

  /** A colleague's video call: 201 answers after 3 s, 202 is not reachable, 200 never answers, any
   * other station refuses after 2 s. */
  private appelerVisio(cible: string): Args {
    if (!/^\d{1,6}$/.test(cible)) throw 'Poste inconnu.';
    const id = this.nouvelId('v');
    if (cible === '202') {
      this.visios.set(id, { etat: 'indisponible', lien: null });
      return this.enregistrementVisio(id);
    }
    this.visios.set(id, { etat: 'sonne', lien: `https://visio.tarvenn.example/salle/${id}` });
    if (cible === '201') this.plusTard(3000, () => this.changerVisio(id, 'accepte'));
    else if (cible !== '200') this.plusTard(2000, () => this.changerVisio(id, 'refuse'));
    return this.enregistrementVisio(id);
  }

  private gesteVisio(id: string, geste: string): Args | null {
    const entrante = this.visiosEntrantes.find((v) => v.appel === id);
    if (entrante) {
      this.visiosEntrantes = this.visiosEntrantes.filter((v) => v !== entrante);
      this.notifierVisio({ genre: 'entrants', entrants: [...this.visiosEntrantes] });
      this.visios.set(id, { etat: geste === 'accepter' ? 'accepte' : 'refuse', lien: `https://visio.tarvenn.example/salle/${id}` });
      return this.enregistrementVisio(id);
    }
    if (!this.visios.has(id)) throw 'Appel vidéo introuvable.';
    const etat = { accepter: 'accepte', refuser: 'refuse', occupe: 'occupe', annuler: 'annule', raccrocher: 'termine' }[geste];
    if (!etat) throw 'Geste inconnu.';
    this.changerVisio(id, etat);
    if (geste === 'raccrocher' && this.salleOuverte === id) this.salleOuverte = null;
    return this.enregistrementVisio(id);
  }

  /** Waits until the call's state differs from the one the page knows, or the wait is over. */
  private attendreVisio(id: string, connu: string, ms: number): Promise<Args> {
    if (!this.visios.has(id)) return Promise.reject('Appel vidéo introuvable.');
    return new Promise((resoudre) => {
      const verifier = () => {
        if (this.visios.get(id)?.etat === connu) return false;
        fin();
        return true;
      };
      const fin = () => {
        this.attentesVisio.delete(rappel);
        clearTimeout(minuteur);
        this.minuteurs.delete(minuteur);
        resoudre(this.enregistrementVisio(id));
      };
      const rappel = () => void verifier();
      const minuteur = setTimeout(fin, ms);
      this.minuteurs.add(minuteur);
      if (!verifier()) this.attentesVisio.add(rappel);
    });
  }
}

function fusionner(base: Record<string, unknown>, ajout: Record<string, unknown>): Record<string, unknown> {
  const r: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(ajout)) {
    const b = r[k];
    if (v && typeof v === 'object' && !Array.isArray(v) && b && typeof b === 'object' && !Array.isArray(b))
      r[k] = fusionner(b as Record<string, unknown>, v as Record<string, unknown>);
    else r[k] = v;
  }
  return r;
}
