// The native backend: commands and events through the program's window channel.
import { abonnementDiffere } from './abonnement';
import { canal } from './canal';
import { typer, type Backend, type Instantane, type NotificationVisio } from './types';

const actionsVisio = new Set(['discussion', 'a_qor', 'transferer', 'fiche_client']);

/** Builds the video notification of a native event, or null when it carries nothing usable. */
export function notificationVisio(evenement: string, donnees: unknown): NotificationVisio | null {
  switch (evenement) {
    case 'visio_entrants':
      return { genre: 'entrants', entrants: Array.isArray(donnees) ? donnees : [] };
    case 'visio_fermee':
      return { genre: 'fermee', appel: typeof donnees === 'string' && donnees !== '' ? donnees : null };
    case 'visio_action': {
      const d = (donnees ?? {}) as { action?: unknown; appel?: unknown };
      if (typeof d.action !== 'string' || !actionsVisio.has(d.action)) return null;
      return {
        genre: 'action',
        action: d.action as 'discussion' | 'a_qor' | 'transferer' | 'fiche_client',
        appel: typeof d.appel === 'string' && d.appel !== '' ? d.appel : null,
      };
    }
    case 'visio_accepter':
      return typeof donnees === 'string' && donnees !== '' ? { genre: 'accepter', appel: donnees } : null;
    default:
      return null;
  }
}

/** The arguments of `ouvrir_salle_visio` as the native side reads them on this host. */
export function argumentsSalleVisio(args: Record<string, unknown>): Record<string, unknown> {
  const { espace: _espace, ...reste } = args;
  return { ...reste, natif: false, accesUrl: null, accesJeton: null, actions: [] };
}

function ecouter(nom: string, rappel: (d: unknown) => void) {
  return abonnementDiffere(
    Promise.resolve().then(() => {
      const c = canal();
      if (!c) throw new Error('canal absent');
      return c.listen(nom, rappel);
    }),
  );
}

export function backendNatif(): Backend {
  return {
    natif: true,
    appeler: typer((nom, args) => {
      const c = canal();
      if (!c) return Promise.reject(`Commande inconnue : ${nom}`);
      const a = nom === 'ouvrir_salle_visio' ? argumentsSalleVisio(args ?? {}) : (args ?? {});
      return c.invoke(nom, a);
    }),
    abonner(rappel) {
      return ecouter('etat', (d) => rappel(d as Instantane));
    },
    surLien(rappel) {
      return ecouter('lien', rappel);
    },
    surEvenement(nom, rappel) {
      return ecouter(nom, (d) => rappel(d === undefined || d === null ? '' : d));
    },
    surVisio(rappel) {
      const arrets = ['visio_entrants', 'visio_fermee', 'visio_action', 'visio_accepter'].map((nom) =>
        ecouter(nom, (d) => {
          const n = notificationVisio(nom, d);
          if (n) rappel(n);
        }),
      );
      return () => arrets.forEach((f) => f());
    },
  };
}
