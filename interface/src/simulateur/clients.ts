// The simulator's client side: the demonstration client's card, and the client spaces of the account
// service (linked firms, their conversation, documents and deposits).
import type { ReponseSimulee } from './services';

export function ficheSimulee(numero: string): Record<string, unknown> {
  const chiffres = numero.replace(/\D/g, '');
  if (!chiffres.endsWith('612345678'))
    return { disponible: false, nom: null, url: null, foyer: [], contrats: [], echanges: [], taches: [], urlNouvelleTache: null, urlNouveauRdv: null, urlEcrire: null, sinistres: [], dossiers: [], fiches: [] };
  return {
    disponible: true,
    nom: 'Annaïg Cornec',
    url: 'https://relais.dorsaline.example/clients/c1',
    foyer: [],
    contrats: [
      { type: { code: 'HAB', libelle: 'Habitation' }, compagnie: 'Mutuelle de Cornouaille', statut: { code: 'EV', libelle: 'En vigueur' }, dateEffet: '2019-03-01', numero: 'H-1029' },
      { type: { code: 'AUTO', libelle: 'Auto' }, compagnie: null, statut: { code: 'EV', libelle: 'En vigueur' }, dateEffet: '2021-06-15' },
      { type: { code: 'HAB', libelle: 'Habitation' }, compagnie: null, statut: { code: 'RES', libelle: 'Résilié' }, dateEffet: '2015-01-01' },
    ],
    echanges: [{ date: '2026-12-01T10:00:00Z', canal: 'APPEL', resume: 'Rappel pour le devis' }],
    taches: [],
    urlNouvelleTache: null,
    urlNouveauRdv: null,
    urlEcrire: null,
    client: { id: 'client-c1', nom: 'Annaïg Cornec', depuis: '2019-03-01' },
    sinistres: [{ nature: 'Dégât des eaux', date: '2026-11-20', statut: 'en cours', numero: 'S-88' }],
    dossiers: [
      { produit: 'Habitation', statut: 'ouvert', date: null, numero: null },
      { produit: 'Auto', statut: 'clos', date: null, numero: null },
      { produit: 'Prévoyance', statut: 'à signer', date: null, numero: null },
    ],
    fiches: [],
  };
}

interface CabinetSimule {
  id: string;
  cabinet: string;
  ville: string;
  relieLe: string;
  telephone: string;
  visio: string;
  messages: { id: string; texte: string; moi: boolean }[];
  documents: { id: string; nom: string; taille: number }[];
  demandes: { id: string; libelle: string; genre: 'document' | 'signature'; etat: 'a_faire' | 'faite'; signature?: string }[];
}

/** The firms an account is a client of; linking with the code "QOR-A73B-K9QX" adds one. */
export class EspacesClientSimules {
  private cabinets: CabinetSimule[] = [
    {
      id: 'k1',
      cabinet: 'Cabinet Lemaout',
      ville: 'Quimper',
      relieLe: '2025-09-12T09:00:00Z',
      telephone: '+33298000000',
      visio: 'https://visio.tarvenn.example/salle/cabinet-k1',
      messages: [{ id: 'cm1', texte: 'Bonjour, votre attestation est prête.', moi: false }],
      documents: [
        { id: 'd1', nom: 'Attestation habitation.pdf', taille: 182_000 },
        { id: 'd2', nom: 'Conditions générales.pdf', taille: 14_000_000 },
      ],
      // The firm's requests: a document to provide, a paper signed in the app, one signed online only.
      demandes: [
        { id: 'dm1', libelle: 'Justificatif de domicile', genre: 'document', etat: 'a_faire' },
        { id: 'dm2', libelle: 'Avenant auto', genre: 'signature', etat: 'a_faire', signature: 'sg1' },
        { id: 'dm3', libelle: 'Mandat de prélèvement', genre: 'signature', etat: 'a_faire', signature: 'sg2' },
      ],
    },
  ];
  private compteur = 0;

  route(methode: string, chemin: string, corps: Record<string, unknown>): ReponseSimulee | null {
    const m = methode.toUpperCase();
    if (chemin === '/comptes/v2/cabinets' && m === 'GET')
      return { statut: 200, corps: { cabinets: this.cabinets.map(({ id, cabinet, ville, relieLe, telephone, visio }) => ({ id, cabinet, ville, relieLe, telephone, visio })) } };
    if (chemin === '/comptes/v2/cabinets/lier' && m === 'POST') {
      if (corps.code !== 'QOR-A73B-K9QX' || typeof corps.mobile !== 'string' || !corps.mobile) return { statut: 403, corps: { motif: 'CODE_REFUSE' } };
      if (!this.cabinets.some((k) => k.id === 'k2'))
        this.cabinets.push({ id: 'k2', cabinet: 'Assurances Le Bihan', ville: 'Brest', relieLe: new Date().toISOString(), telephone: '+33298111111', visio: '', messages: [], documents: [], demandes: [] });
      return { statut: 200, corps: { id: 'k2' } };
    }
    const x = /^\/comptes\/v2\/cabinets\/([A-Za-z0-9_-]+)\/(conversation|messages|documents|depots|delier|demandes|signatures|avis)(?:\/([A-Za-z0-9_-]+))?$/.exec(chemin);
    if (!x) return null;
    const k = this.cabinets.find((c) => c.id === x[1]);
    if (!k) return { statut: 404, corps: { erreur: 'cabinet inconnu' } };
    switch (`${m} ${x[2]}`) {
      case 'GET conversation':
        return { statut: 200, corps: { messages: k.messages, avant: null } };
      case 'POST messages': {
        const texte = typeof corps.texte === 'string' ? corps.texte : '';
        if (!texte) return { statut: 400, corps: { erreur: 'message vide' } };
        this.compteur += 1;
        k.messages.push({ id: `cm-${this.compteur}`, texte, moi: true });
        return { statut: 200, corps: {} };
      }
      case 'GET documents':
        if (x[3]) return k.documents.some((d) => d.id === x[3]) ? { statut: 200, corps: { url: `https://espace.tarvenn.example/documents/${x[3]}` } } : { statut: 404, corps: { erreur: 'document inconnu' } };
        return { statut: 200, corps: { documents: k.documents } };
      case 'POST depots': {
        this.compteur += 1;
        const nom = typeof corps.nom === 'string' ? corps.nom : 'document';
        k.documents.push({ id: `dep-${this.compteur}`, nom, taille: Math.floor((String(corps.contenu ?? '').length * 3) / 4) });
        const demande = k.demandes.find((d) => d.id === corps.demande);
        if (demande) demande.etat = 'faite';
        return { statut: 200, corps: {} };
      }
      case 'GET demandes':
        return { statut: 200, corps: { demandes: k.demandes } };
      case 'GET signatures':
        if (x[3] === 'sg1') return { statut: 200, corps: { url: 'https://espace.tarvenn.example/signer/sg1' } };
        return x[3] === 'sg2' ? { statut: 200, corps: { url: null, enLigne: true } } : { statut: 404, corps: { erreur: 'signature inconnue' } };
      case 'POST avis':
        return x[3] === 'lus' ? { statut: 200, corps: {} } : { statut: 404, corps: { erreur: 'introuvable' } };
      case 'POST delier':
        this.cabinets = this.cabinets.filter((c) => c !== k);
        return { statut: 200, corps: {} };
      default:
        return { statut: 404, corps: { erreur: 'introuvable' } };
    }
  }
}
