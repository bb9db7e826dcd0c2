// The simulated switch (phone-API pass-throughs) and the simulated account service: fictitious answers
// {statut, corps} by method and path.
import { nomsFonctions } from '../services/fonctions';
import type { LigneStandardSimulee } from './donnees';

export interface ReponseSimulee {
  statut: number;
  corps: unknown;
}

export interface StandardSimule {
  historique: LigneStandardSimulee[];
  /** The firms whose history does not answer (one failing firm of a multi-firm station). */
  cabinetsMuets: Set<string>;
  premierCabinet: string | null;
  /** The calls' notes written on the switch. */
  notes: { id: string; historique: string; texte: string; auteur: string }[];
}

/** A query parameter of a simulated service request (`requete`: [name, value] pairs); null when absent. */
export function parametre(args: Record<string, unknown>, cle: string): string | null {
  const r = Array.isArray(args.requete) ? (args.requete as unknown[]) : [];
  for (const p of r) if (Array.isArray(p) && p[0] === cle && typeof p[1] === 'string') return p[1];
  return null;
}

/** The same parameter, empty when absent. */
export function parametreTexte(args: Record<string, unknown>, cle: string): string {
  return parametre(args, cle) ?? '';
}

export function routeStandard(methode: string, chemin: string, args: Record<string, unknown>, standard: StandardSimule): ReponseSimulee {
  const cle = `${methode.toUpperCase()} ${chemin}`;
  switch (cle) {
    case 'GET /postes/historique': {
      const organisation = parametre(args, 'organisation');
      if (organisation && standard.cabinetsMuets.has(organisation)) return { statut: 503, corps: { erreur: 'cabinet injoignable' } };
      const limite = Math.max(1, Math.min(200, Number(parametre(args, 'limite') ?? 50) || 50));
      const avant = parametre(args, 'avant');
      const siennes = standard.historique.filter(
        (l) => !organisation || l.organisation === organisation || (l.organisation === null && organisation === standard.premierCabinet),
      );
      const depart = avant ? siennes.findIndex((l) => l.id === avant) + 1 : 0;
      const page = siennes.slice(depart, depart + limite);
      const suite = depart + limite < siennes.length ? (page[page.length - 1]?.id ?? null) : null;
      return { statut: 200, corps: { appels: page, suite, aVoir: siennes.filter((l) => !l.vu).length } };
    }
    case 'POST /postes/historique/vus': {
      const ids = new Set(((args.corps as { ids?: unknown } | undefined)?.ids as string[] | undefined) ?? []);
      for (const l of standard.historique) if (ids.has(l.id)) l.vu = true;
      return { statut: 200, corps: {} };
    }
    case 'GET /postes/notes': {
      const historique = parametre(args, 'historique') ?? '';
      return { statut: 200, corps: { notes: standard.notes.filter((n) => n.historique === historique) } };
    }
    case 'POST /postes/notes': {
      const corps = (args.corps ?? {}) as { historique?: unknown; note?: unknown; etiquettes?: unknown };
      if (typeof corps.note !== 'string' || !corps.note.trim()) return { statut: 400, corps: { erreur: 'note vide' } };
      standard.notes.push({ id: `n${standard.notes.length + 1}`, historique: String(corps.historique ?? ''), texte: corps.note, auteur: 'Poste 204' });
      return { statut: 200, corps: {} };
    }
    case 'GET /postes/etiquettes':
      return { statut: 200, corps: { etiquettes: ['Devis', 'Sinistre', 'À rappeler'] } };
    case 'GET /postes/fiche':
      // The switch's card of a caller, the same for every call.
      return {
        statut: 200,
        corps: {
          fiches: [{ logiciel: 'Dorsaline', lien: 'https://relais.dorsaline.example/clients/c1' }],
          rendezVous: [{ quand: '2026-12-18T09:30:00+01:00', libelle: 'Signature de l’avenant' }],
          aTraiter: [{ libelle: 'Attestation scolaire à envoyer' }],
          derniersAppels: [],
        },
      };
    case 'GET /postes/recherche':
      return { statut: 200, corps: { resultats: [] } };
    default:
      return { statut: 404, corps: { erreur: 'introuvable' } };
  }
}

export function routeCompte(
  espace: string,
  methode: string,
  chemin: string,
  _args: Record<string, unknown>,
  options: { capacites: boolean; forfaitAtteint?: boolean; sans?: readonly string[] },
): ReponseSimulee {
  if (methode.toUpperCase() === 'GET' && (chemin === '/postes/v2/capacites' || chemin === '/comptes/v2/capacites')) {
    const fonctions: Record<string, boolean> = {};
    if (options.capacites) for (const n of nomsFonctions) fonctions[n] = !options.sans?.includes(n);
    return {
      statut: 200,
      corps: {
        version: options.capacites ? 'simulation-1' : null,
        niveau: espace === 'poste' ? 'cabinet' : 'compte',
        cabinet: { statut: 'actif', sante: false, demonstration: true, droits: ['appels.superviser'] },
        forfaitQor: options.capacites
          ? options.forfaitAtteint
            ? { inclus: 300, repond: 250, appelle: 40, ecrit: 20, atteint: true, mois: '2026-12', jusquau: '2027-01-01' }
            : { inclus: 300, repond: 120, appelle: 40, ecrit: 20, atteint: false, mois: '2026-12', jusquau: '2027-01-01' }
          : null,
        fonctions,
      },
    };
  }
  if (methode.toUpperCase() === 'GET' && chemin === '/postes/v2/carnet') {
    if (!options.capacites) return { statut: 404, corps: {} };
    return {
      statut: 200,
      corps: {
        contacts: [
          { id: 'k1', origine: 'carnet', nom: 'Loïc Guillou', numero: '+33698765432', societe: null, dorsaline: false, compte: null },
          { id: 'k2', origine: 'carnet_cabinet', nom: 'Anne Riou', numero: '+33633333333', societe: null, dorsaline: false, compte: { id: 'c-anne', identifiant: 'anne.riou' } },
        ],
      },
    };
  }
  return { statut: 404, corps: { erreur: 'inconnu' } };
}
