// The simulated switch (phone-API pass-throughs) and the simulated account service: fictitious answers
// {statut, corps} by method and path.
import { nomsFonctions } from '../services/fonctions';

export interface ReponseSimulee {
  statut: number;
  corps: unknown;
}

export function routeStandard(methode: string, chemin: string, _args: Record<string, unknown>, historique: unknown[]): ReponseSimulee {
  const cle = `${methode.toUpperCase()} ${chemin}`;
  switch (cle) {
    case 'GET /postes/historique':
      return { statut: 200, corps: { lignes: historique, suivant: null } };
    case 'POST /postes/historique/vus':
      return { statut: 200, corps: {} };
    case 'GET /postes/recherche':
      return { statut: 200, corps: { resultats: [] } };
    case 'GET /postes/parcage':
      return { statut: 200, corps: { places: [] } };
    case 'POST /postes/conference_annuler':
      return { statut: 404, corps: { erreur: 'aucun participant' } };
    default:
      return { statut: 404, corps: { erreur: 'introuvable' } };
  }
}

export function routeCompte(
  espace: string,
  methode: string,
  chemin: string,
  _args: Record<string, unknown>,
  options: { capacites: boolean },
): ReponseSimulee {
  if (methode.toUpperCase() === 'GET' && (chemin === '/postes/v2/capacites' || chemin === '/comptes/v2/capacites')) {
    const fonctions: Record<string, boolean> = {};
    if (options.capacites) for (const n of nomsFonctions) fonctions[n] = true;
    return {
      statut: 200,
      corps: {
        version: options.capacites ? 'simulation-1' : null,
        niveau: espace === 'poste' ? 'cabinet' : 'compte',
        cabinet: { statut: 'actif', sante: false, demonstration: true, droits: [] },
        forfaitQor: null,
        fonctions,
      },
    };
  }
  return { statut: 404, corps: { erreur: 'inconnu' } };
}
