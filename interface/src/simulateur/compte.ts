// The simulated account service of the access and account screens: SMS codes, sign-in and sign-up, the
// identity and profile, number change, export, deletion, joining a firm, the assistant's trial and the
// authorised devices. Fixed numbers and codes give each refusal:
// code "000000" is wrong, "111111" expired; "+33699999999" is a team account; the trial refuses by the
// last digit of the number (1 closed, 2 account limit, 3 daily limit, 4 failed call, 5 unavailable);
// the older notice av-0 already has an appeal; the SIREN 000000000 names no company and 111111111 a closed one; a device key unknown to the service (revoked) is refused with 401;
// the invitation token "perime" is no longer valid; the identifiers "pris" and "admin" are taken or reserved.
import type { ReponseSimulee } from './services';

type Corps = Record<string, unknown>;

interface CompteConnu {
  id: string;
  nom: string;
  identifiant: string | null;
}

const refus = (statut: number, corps: Corps): ReponseSimulee => ({ statut, corps });
const ok = (corps: unknown): ReponseSimulee => ({ statut: 200, corps });

export class CompteSimule {
  private comptes = new Map<string, CompteConnu>([['+33612345678', { id: 'c-morgane', nom: 'Morgane Le Goff', identifiant: 'morgane.legoff' }]]);
  private identifiantsPris = new Set(['pris', 'morgane.legoff']);
  private mobileCourant: string | null = null;
  private appareilCourant = 'ap-1';
  private activation: { statut: string; entreprise: string } | null = null;
  private numeroConfirme = false;
  private compteur = 0;
  private appareils = [
    { id: 'ap-1', nom: 'Ce PC Linux', ajouteLe: '2026-11-02T09:00:00Z', dernierUsage: null as string | null },
    { id: 'ap-2', nom: 'Portable du cabinet', ajouteLe: '2026-06-10T09:00:00Z', dernierUsage: '2026-12-01T17:20:00Z' },
    // An id no path may carry: the page refuses it before any request.
    { id: 'ap 3/..', nom: 'Tablette', ajouteLe: '2026-01-10T09:00:00Z', dernierUsage: null },
  ];

  /** The answer of a path it serves, or null. */
  route(methode: string, chemin: string, corps: Corps): ReponseSimulee | null {
    const cle = `${methode.toUpperCase()} ${chemin}`;
    const revocation = /^POST \/comptes\/v2\/appareil\/([A-Za-z0-9_-]+)\/revoquer$/.exec(cle);
    if (revocation) {
      const avant = this.appareils.length;
      this.appareils = this.appareils.filter((a) => a.id !== revocation[1]);
      return this.appareils.length < avant ? ok({}) : refus(404, { erreur: 'appareil inconnu' });
    }
    const siren = /^GET \/api\/v1\/app\/entreprise\/(\d{9})$/.exec(cle);
    if (siren) {
      if (siren[1] === '000000000') return refus(404, { erreur: 'inconnu' });
      return ok({ siren: siren[1], nom: siren[1] === '111111111' ? 'Ancienne Agence' : 'Cabinet Kerlann', adresse: "4 quai de l'Odet, Quimper", ferme: siren[1] === '111111111' });
    }
    switch (cle) {
      case 'GET /comptes/v2/moderation/avis':
        return ok({
          avis: [
            { id: 'av-1', genre: 'limite', motif: 'Messages répétés à des inconnus.', date: '2026-12-02T10:00:00Z', nouveau: true },
            { id: 'av-0', genre: 'suspendu', motif: null, date: '2026-03-10T10:00:00Z', nouveau: false },
          ],
        });
      case 'POST /comptes/v2/moderation/recours':
        return corps.avis === 'av-0' ? refus(409, { erreur: 'recours existant' }) : ok({ recu: true });
      case 'POST /api/v1/app/activation':
        this.activation = { statut: 'en_cours', entreprise: String(corps.nom ?? '') };
        return ok(this.activation);
      case 'GET /api/v1/app/activation':
        return this.activation ? ok(this.activation) : refus(404, { erreur: 'aucune demande' });
      case 'POST /api/v1/app/activation/annuler':
        this.activation = null;
        return ok({});
      case 'POST /comptes/v2/code':
        return typeof corps.mobile === 'string' && /^\+\d{8,15}$/.test(corps.mobile) ? ok({ envoye: true, delai: 60 }) : refus(400, { erreur: 'MOBILE_INVALIDE' });
      case 'POST /comptes/v2/verifier':
        return this.verifier(corps);
      case 'GET /comptes/v2/identite': {
        const c = this.mobileCourant ? this.comptes.get(this.mobileCourant) : undefined;
        return ok({ nom: c?.nom ?? null, identifiant: c?.identifiant ?? null });
      }
      case 'POST /comptes/v2/identite/disponible':
        return ok({ disponible: typeof corps.identifiant === 'string' && !this.identifiantsPris.has(corps.identifiant) });
      case 'POST /comptes/v2/identite/profil':
        return this.profil(corps);
      case 'POST /comptes/v2/compte/numero/code':
        if (corps.etape === 'actuel') this.numeroConfirme = false;
        return ok({ envoye: true });
      case 'POST /comptes/v2/compte/numero/verifier':
        return this.changerNumero(corps);
      case 'POST /comptes/v2/compte/exporter':
        return ok({ chemin: '/comptes/v2/compte/export/sim-1' });
      case 'POST /comptes/v2/compte/supprimer':
        if (corps.code === '000000') return refus(401, { erreur: 'CODE_FAUX' });
        if (corps.mobile === '+33699999999') return refus(403, { motif: 'COMPTE_EQUIPE' });
        if (typeof corps.mobile === 'string') this.comptes.delete(corps.mobile);
        return ok({ supprime: true });
      case 'POST /api/v1/app/rejoindre':
        if (corps.jeton === 'perime') return refus(410, { message: "ce code d'invitation n'est plus valable." });
        return ok({ cabinet: 'Cabinet Kerlann', statut: 'membre' });
      case 'POST /api/v1/app/demo':
        return this.demo(corps);
      case 'POST /comptes/v2/appareil/ajouter':
        if (typeof corps.cleId !== 'string') return refus(400, { erreur: 'cle absente' });
        this.appareils = [{ id: corps.cleId, nom: 'Ce PC Linux', ajouteLe: new Date().toISOString(), dernierUsage: null }, ...this.appareils.filter((a) => a.id !== 'ap-1')];
        this.appareilCourant = corps.cleId;
        return ok({ id: corps.cleId });
      case 'POST /comptes/v2/appareil/defi':
        return ok({ defi: 'ZGVmaS1zaW11bGU' });
      case 'POST /comptes/v2/appareil/connexion': {
        if (!this.appareils.some((a) => a.id === corps.cleId)) return refus(401, { erreur: 'APPAREIL_REVOQUE' });
        this.mobileCourant = '+33612345678';
        this.compteur += 1;
        return ok({ jeton: `sim-jeton-${this.compteur}`, compte: 'c-morgane', nom: 'Morgane Le Goff', identifiant: 'morgane.legoff', mobile: '+33612345678' });
      }
      case 'GET /comptes/v2/appareil/liste':
        return ok({ appareils: this.appareils.map((a) => ({ ...a, courant: a.id === this.appareilCourant })) });
      default:
        return null;
    }
  }

  private verifier(corps: Corps): ReponseSimulee {
    const mobile = String(corps.mobile ?? '');
    if (corps.code === '000000') return refus(400, { erreur: 'CODE_FAUX' });
    if (corps.code === '111111') return refus(400, { erreur: 'CODE_ECHU' });
    if (!/^\d{6}$/.test(String(corps.code ?? ''))) return refus(400, { erreur: 'CODE_FAUX' });
    this.compteur += 1;
    const jeton = `sim-jeton-${this.compteur}`;
    const connu = this.comptes.get(mobile);
    if (connu) {
      this.mobileCourant = mobile;
      return ok({ jeton, compte: connu.id, identifiant: connu.identifiant, nom: connu.nom, nouveau: false });
    }
    const nom = typeof corps.nom === 'string' ? corps.nom.trim() : '';
    if (nom.length < 2) return refus(400, { erreur: 'NOM_REQUIS' });
    const voulu = typeof corps.identifiant === 'string' ? corps.identifiant : '';
    const pris = !voulu || this.identifiantsPris.has(voulu);
    const compte: CompteConnu = { id: `c-${this.compteur}`, nom, identifiant: pris ? null : voulu };
    if (!pris) this.identifiantsPris.add(voulu);
    this.comptes.set(mobile, compte);
    this.mobileCourant = mobile;
    return ok({ jeton, compte: compte.id, identifiant: compte.identifiant, nom, nouveau: true, identifiantPris: pris && voulu !== '' });
  }

  private profil(corps: Corps): ReponseSimulee {
    const c = this.mobileCourant ? this.comptes.get(this.mobileCourant) : undefined;
    if (typeof corps.identifiant === 'string') {
      if (corps.identifiant === 'admin') return refus(409, { motif: 'RESERVE' });
      if (this.identifiantsPris.has(corps.identifiant) && corps.identifiant !== c?.identifiant) return refus(409, { motif: 'PRIS' });
      this.identifiantsPris.add(corps.identifiant);
      if (c) c.identifiant = corps.identifiant;
    }
    if (typeof corps.nom === 'string' && c) c.nom = corps.nom;
    return ok({ nom: c?.nom ?? corps.nom ?? null, identifiant: c?.identifiant ?? corps.identifiant ?? null });
  }

  private changerNumero(corps: Corps): ReponseSimulee {
    if (corps.code === '000000') return refus(400, { erreur: 'CODE_FAUX' });
    if (corps.etape === 'actuel') {
      this.numeroConfirme = true;
      return ok({ confirme: true });
    }
    if (!this.numeroConfirme) return refus(403, { motif: 'SESSION_NON_FRAICHE' });
    if (corps.mobile === '+33688888888') return refus(403, { motif: 'SANCTION_EN_COURS' });
    this.compteur += 1;
    return ok({ jeton: `sim-jeton-${this.compteur}`, compte: 'c-morgane', mobile: corps.mobile });
  }

  private demo(corps: Corps): ReponseSimulee {
    const mobile = String(corps.mobile ?? '');
    const refusParChiffre: Record<string, ReponseSimulee> = {
      '1': refus(403, { motif: 'coupe' }),
      '2': refus(429, { motif: 'plafond-compte' }),
      '3': refus(429, { motif: 'plafond' }),
      '4': refus(502, { motif: 'echec' }),
      '5': refus(503, { motif: 'indispo' }),
    };
    return refusParChiffre[mobile.slice(-1)] ?? ok({ appel: 'demo-1' });
  }
}
