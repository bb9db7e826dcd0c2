// The screens that load at their first use, each module with the names it registers: a name asked for
// loads its own module only. The first tab and the menu come with the shell (./ecrans). These lists are the
// screen names the page knows: the registry and `ouvrir` take only them (registre.ts: NomEcran), so a
// misspelt name fails the type check.
import type { ModuleDiffere } from '../contexte/registre';

export const modulesDifferes = [
  { charger: () => import('../discussions/ecrans'), ecrans: ['fil', 'demandes'] },
  {
    charger: () => import('../appels/ecrans'),
    racines: ['appels'],
    pieces: ['clavierBureau'],
    ecrans: ['clavier', 'appel', 'transferer', 'enDirect', 'superviser'],
  },
  {
    charger: () => import('../acces/ecrans'),
    ecrans: [
      'accueilNouveauVenu', 'decouvrirTarvenn', 'aide', 'inscription', 'monProfil', 'supprimerCompte', 'rejoindreCabinet',
      'essayerQor', 'minutesQor', 'biometrie', 'activation', 'suiviActivation', 'avisModeration',
    ],
  },
  {
    charger: () => import('../contacts/ecrans'),
    racines: ['contacts'],
    ecrans: ['nouveauContact', 'inviterNumero', 'recherche', 'nouvelleDiscussion', 'premierMessage', 'profil', 'signaler'],
  },
  {
    charger: () => import('../clients/ecrans'),
    ecrans: ['ficheClient', 'espaces', 'relierCabinet', 'cabinetClient', 'ficheLogiciel', 'smsClient', 'entreprise'],
  },
  {
    charger: () => import('../communautes/ecrans'),
    racines: ['communautes'],
    ecrans: [
      'communaute', 'nouveauGroupe', 'nouvelleCommunaute', 'groupeInfos', 'groupeAjouter', 'lienInvitation', 'sujets',
      'appelGroupe', 'nouvelleDiffusion', 'listeDiffusion',
    ],
  },
  {
    charger: () => import('../espace/ecrans'),
    ecrans: ['codeSecurite', 'codeRecuperation', 'nouvelAppareil', 'autoriserAppareil', 'signalerPersonnel'],
    pieces: ['confidentialiteEspace'],
  },
  {
    charger: () => import('../reglages/ecrans'),
    ecrans: [
      'reglages', 'posteEtStandard', 'confidentialite', 'nePasDeranger', 'absence', 'protegerTarvenn', 'verrou',
      'reponsesRapides', 'etiquettes', 'favoris', 'notesAMoi', 'rappel',
    ],
  },
] as const satisfies readonly ModuleDiffere[];

/** Every screen name, as the deferred modules register them. */
type NomListe = (typeof modulesDifferes)[number]['ecrans'][number];

declare module '../contexte/registre' {
  // The registry's names (NomEcran) are these.
  interface EcransConnus extends Record<NomListe, true> {}
}
