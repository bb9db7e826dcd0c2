// The simulated address book, contact matching, invitations and client search of the contacts tab, on
// both transports. Fixed values give each refusal: the number "+33698765432" is already in the book, a
// contact named "Sans Dorsaline" is saved without its practice-software card, an invitation to
// "+33600000000" fails, a report for the reason "Autre" is over the daily limit, and a client search outside 2 to 60 characters is refused.
// A text message to a client without a mobile is refused, one whose text begins with "Test" is simulated;
// through a practice software, Doctolib's route is missing and Maël Riou's card is not the firm's; of the
// cases of a card, Doctolib serves none and Erwan Cornec's answer is cut. Doctolib
// answers a search only when it holds a match, and reads as not answering otherwise.
import type { ReponseSimulee } from './services';
import { sansAccents } from '../commun/format';
import { parametreTexte as parametre } from './services';

type Corps = Record<string, unknown>;

/** SHA-256 of "tel:+33687654321", the simulated computer contact who has an account. */
const hachageConnu = 'c042bd669c183b2e733a10e365f173d587dc8f8b076816e51bcbcc64356e0d67';

const clients = [
  { id: 'client-c1', nom: 'Annaïg Cornec', numero: '+33612345678' },
  { id: 'client-c2', nom: 'Erwan Cornec', numero: '+33622334455' },
  { id: 'client-c3', nom: 'Maël Riou', numero: '+33644556677' },
];
const patients = [{ id: 'patient-d1', nom: 'Katell Riou', numero: '+33655667788' }];

/** The card of a practice software's client: Annaïg Cornec's is full, Erwan Cornec's has no number nor
 * link, any other is missing. */
function ficheLogicielSimulee(source: string, id: string): Record<string, unknown> | null {
  if (source === 'Doctolib' && id === 'patient-d1')
    return { logiciel: 'Doctolib', nom: 'Katell Riou', genre: 'F', numeros: [{ libelle: 'Mobile', numero: '+33655667788' }], rendezVous: [], lien: null };
  if (source !== 'Dorsaline') return null;
  if (id === 'client-c1')
    return {
      logiciel: 'Dorsaline',
      civilite: 'Mme',
      nom: 'Annaïg Cornec',
      genre: 'F',
      depuis: '2019-03-01',
      badges: ['Habitation', 'Auto'],
      numeros: [{ libelle: 'Mobile', numero: '+33612345678' }],
      rendezVous: [],
      lien: 'https://relais.dorsaline.example/clients/c1',
    };
  if (id === 'client-c2') return { logiciel: 'Dorsaline', nom: 'Erwan Cornec', genre: 'M', numeros: [], rendezVous: [], lien: null };
  if (id === 'client-c3') return { logiciel: 'Dorsaline', nom: 'Maël Riou', genre: 'M', numeros: [{ libelle: 'Mobile', numero: '+33644556677' }], rendezVous: [], lien: null };
  return null;
}

const dossiersSimules = [
  { produit: 'Sinistre dégât des eaux', statut: 'En cours', date: '2026-11-02', numero: 'S-2026-118' },
  { produit: 'Auto', statut: 'Signé', date: '2026-03-14', numero: 'C-2026-031' },
  { produit: 'Habitation', statut: 'Signé', date: '2025-09-01', numero: 'C-2025-207' },
  { produit: 'Prévoyance', statut: 'Devis envoyé', date: null, numero: null },
];

export function routeContacts(methode: string, chemin: string, args: Corps): ReponseSimulee | null {
  const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
  if (!m) return null;
  const corps = (args.corps ?? {}) as Corps;
  switch (`${methode.toUpperCase()} ${m[2]}`) {
    case 'GET /carnet':
      if (m[1] === 'postes') return null;
      return { statut: 200, corps: { contacts: [{ id: 'k1', origine: 'carnet', nom: 'Loïc Guillou', numero: '+33698765432', societe: null, dorsaline: false, compte: null }] } };
    case 'POST /carnet':
      if (corps.numero === '+33698765432') return { statut: 409, corps: { erreur: 'deja' } };
      return { statut: 200, corps: { id: 'k-nouveau', dorsaline: `${String(corps.prenom ?? '')} ${String(corps.nom ?? '')}`.trim() === 'Sans Dorsaline' ? 'echec' : 'ok' } };
    case 'POST /reconnaitre': {
      const hachages = Array.isArray(corps.hachages) ? corps.hachages : [];
      if (hachages.length > 200) return { statut: 400, corps: { erreur: 'trop de hachages' } };
      return { statut: 200, corps: { comptes: hachages.includes(hachageConnu) ? [{ hachage: hachageConnu, compte: { id: 'c-gwen', identifiant: 'gwen.lebihan' } }] : [] } };
    }
    case 'GET /profil':
      if (m[1] !== 'comptes') return null;
      return parametre(args, 'compte') === 'c-gwen'
        ? { statut: 200, corps: { nom: 'Gwen Le Bihan', identifiant: 'gwen.lebihan', depuis: '2025-04-02T10:00:00Z', numero: '+33687654321', dansContacts: false, bloque: false } }
        : { statut: 404, corps: { erreur: 'compte inconnu' } };
    case 'POST /bloquer':
      return m[1] === 'comptes' ? { statut: 200, corps: { bloque: corps.bloquer === true } } : null;
    case 'POST /signaler':
      // An account is reported on the account service; a group on the service that holds it.
      if (m[1] !== 'comptes' && typeof corps.conversation !== 'string') return null;
      return corps.motif === 'Autre' ? { statut: 429, corps: {} } : { statut: 200, corps: { recu: true } };
    case 'POST /inviter':
      return corps.numero === '+33600000000' ? { statut: 502, corps: {} } : { statut: 200, corps: { envoye: true } };
    case 'GET /clients/recherche': {
      const q = parametre(args, 'q');
      if (q.length < 2 || q.length > 60) return { statut: 400, corps: { motif: 'RECHERCHE' } };
      const trouves = clients.filter((c) => sansAccents(c.nom).includes(sansAccents(q)));
      const trouvesDoctolib = patients.filter((c) => sansAccents(c.nom).includes(sansAccents(q)));
      return {
        statut: 200,
        corps: {
          resultats: [
            { logiciel: 'Dorsaline', cabinet: 'Cabinet Lemaout', enDirect: true, clients: trouves },
            { logiciel: 'Doctolib', cabinet: 'Cabinet Lemaout', enDirect: trouvesDoctolib.length > 0, clients: trouvesDoctolib },
          ],
        },
      };
    }
    case 'GET /clients/fiche':
    case 'GET /fiche-appelant':
      return { statut: 200, corps: { fiche: ficheLogicielSimulee(parametre(args, 'source'), parametre(args, 'id')) } };
    case 'GET /dossiers':
      // Doctolib keeps no cases; Annaïg Cornec has four, Erwan Cornec's answer is cut.
      if (parametre(args, 'source') !== 'Dorsaline') return { statut: 404, corps: { erreur: 'route inconnue' } };
      if (parametre(args, 'id') === 'client-c2') return { statut: 200, corps: { dossiers: 'tronque' } };
      return { statut: 200, corps: { dossiers: parametre(args, 'id') === 'client-c1' ? dossiersSimules : [] } };
    case 'POST /sms-client':
      if (typeof corps.numero !== 'string' || !corps.numero) return { statut: 400, corps: { code: 'SANS_MOBILE' } };
      return { statut: 200, corps: String(corps.texte ?? '').startsWith('Test') ? { simule: true } : { envoye: true } };
    case 'POST /clients/sms':
      if (corps.source === 'Doctolib') return { statut: 404, corps: { erreur: 'route inconnue' } };
      if (corps.id === 'client-c3') return { statut: 403, corps: {} };
      return { statut: 200, corps: { envoye: true } };
    default:
      return null;
  }
}
