// The demonstration stand-in for the end-to-end service in a plain browser: the commands the page invokes
// straight through the program's channel (every `e2e_` command and the owner confirmation) answer here from
// fictitious in-memory data, with their own journal. The program never creates it.

export interface EntreeDemo {
  cmd: string;
  args: unknown;
}

interface MessageDemo {
  id: string;
  conversationId: string;
  texte: string;
  envoyeLe: string;
  deMoi: boolean;
}

type Args = Record<string, unknown>;

export class DemonstrationE2e {
  journal: EntreeDemo[] = [];
  private messages: MessageDemo[] = [
    { id: 'm1', conversationId: 'demo-famille', texte: 'On se voit dimanche ?', envoyeLe: '2026-01-04T18:02:00Z', deMoi: false },
    { id: 'm2', conversationId: 'demo-famille', texte: 'Oui, à midi.', envoyeLe: '2026-01-04T18:05:00Z', deMoi: true },
  ];
  private compteur = 0;
  private ouvert = false;
  /** The personal groups created on this stand-in device, with their member accounts. */
  groupes = new Map<string, string[]>();

  async executer<T = unknown>(nom: string, args: Args = {}): Promise<T> {
    this.journal.push({ cmd: nom, args });
    return this.traiter(nom, args) as T;
  }

  /** A new group holds this device alone, then the named accounts; a second creation with the same id
   * fails as the group store refuses it, and adding needs a group known here. Both answer the (empty)
   * list of events. */
  private groupe(nom: string, a: Args): unknown[] {
    const id = a.conversationId;
    const membres = a.membres;
    if (typeof id !== 'string' || !Array.isArray(membres) || !membres.every((m) => typeof m === 'string'))
      throw `Arguments invalides pour ${nom}`;
    const actuels = this.groupes.get(id);
    if (nom === 'e2e_creer') {
      if (actuels) throw 'MLS : un groupe porte déjà cet identifiant';
      this.groupes.set(id, [...new Set(membres as string[])]);
    } else {
      if (!actuels) throw 'conversation inconnue sur cet appareil';
      this.groupes.set(id, [...new Set([...actuels, ...(membres as string[])])]);
    }
    return [];
  }

  private traiter(nom: string, a: Args): unknown {
    switch (nom) {
      case 'biometrie_confirmer':
        return { ok: true };
      case 'e2e_ouvrir':
      case 'e2e_ouvrir_session':
        this.ouvert = true;
        return { ouvert: true, appareil: 'demo-appareil', premier: false };
      case 'e2e_effacer_local':
        this.ouvert = false;
        this.messages = [];
        return null;
      case 'e2e_synchroniser':
      case 'e2e_synchroniser_long':
        return { evenements: [], ouvert: this.ouvert };
      case 'e2e_historique':
        return this.messages.filter((m) => m.conversationId === a.conversationId);
      case 'e2e_chercher': {
        const q = String(a.texte ?? a.q ?? '').toLowerCase();
        return q ? this.messages.filter((m) => m.texte.toLowerCase().includes(q)) : [];
      }
      case 'e2e_envoyer': {
        this.compteur += 1;
        const m: MessageDemo = {
          id: `demo-${this.compteur}`,
          conversationId: String(a.conversationId ?? ''),
          texte: String(a.texte ?? ''),
          envoyeLe: new Date().toISOString(),
          deMoi: true,
        };
        this.messages.push(m);
        return m;
      }
      case 'e2e_code_securite':
        return { code: '12345 67890 12345 67890 12345 67890', verifie: false, qr: null };
      case 'e2e_demandes_ajout':
        return [];
      case 'e2e_attente_ajout':
      case 'e2e_annuler_remplacement':
      case 'e2e_marquer_verifie':
      case 'e2e_accepter_nouvelle_cle':
      case 'e2e_retirer':
      case 'e2e_completer_groupes':
      case 'e2e_refuser_appareil':
        return null;
      case 'e2e_creer':
      case 'e2e_ajouter':
        return this.groupe(nom, a);
      case 'e2e_preuves_signalement': {
        // One proof per received message named; the user's own messages have none.
        const ids = new Set(Array.isArray(a.messages) ? a.messages : []);
        return this.messages
          .filter((m) => m.conversationId === a.conversationId && ids.has(m.id) && !m.deMoi)
          .map((m) => ({ v: 1, conversationId: m.conversationId, idClient: m.id, appareilId: 'demo-appareil-2', horodatage: m.envoyeLe, genre: 'texte', contenu: '', nonce: '', signature: '' }));
      }
      case 'e2e_moderer':
        // The program's verdict for a known sender: nothing blurred, links on, no clue.
        return { arnaque: { arnaqueProbable: false, indices: [] }, connu: true, image: { etat: 'nette' }, liensActifs: true };
      case 'e2e_image_sensible':
        return false;
      default:
        throw `Commande inconnue : ${nom}`;
    }
  }
}

declare global {
  interface Window {
    __tarvennDemo?: DemonstrationE2e;
  }
}

/** The commands the stand-in answers in a plain browser. */
export function pourDemonstration(nom: string): boolean {
  return nom.startsWith('e2e_') || nom === 'biometrie_confirmer';
}

export function demonstration(): DemonstrationE2e {
  if (!window.__tarvennDemo) window.__tarvennDemo = new DemonstrationE2e();
  return window.__tarvennDemo;
}
