// The notice of the files the program found damaged, at start or later: each was reset and its copy kept
// beside it; or of a file it could not read at all, left where it lies and never written over until it reads
// again. The native side tells each one once (and signals each new one with the event
// `fichiers_mis_de_cote`), and the notice stays until the user closes it.
import { useEffect, useState } from 'preact/hooks';
import { ecouterNatif, invoquerDirect } from '../pont/canal';
import { Avis } from '../commun/annonces';

export interface FichierMisDeCote {
  fichier: string;
  copie: string;
  /** For a file of messages, how many were lost with it. */
  messagesPerdus?: number;
  /** Why a file left in place does not read ("accès refusé"); `copie` is then the file itself. */
  laisse?: string;
}

const libelles: Record<string, string> = {
  'reglages.json': 'vos réglages',
  'historique.kzv': 'l’historique des appels (Récents)',
  'notes.kzv': 'les notes d’appel en attente d’envoi',
  'noms.kzv': 'les noms retenus des appelants',
  'file.kzv': 'la file d’envoi vers Dorsaline',
  'televersements.kzv': 'les enregistrements en attente d’envoi',
  'poste-standard.json': 'la fiche du poste',
  'appareil.json': 'l’identifiant de cet ordinateur auprès du standard',
  'etat.bin': 'l’état de l’espace Personnel sur cet ordinateur',
};

/** What the user does after a reset, where it differs from a file left in place (which only needs to read
 * again). */
const suitesRemise: Record<string, string> = {
  'etat.bin': ' (à relier de nouveau)',
};

/** The personal messages' journal ("historique-<16 hex digits>.bin"): what can come back is read again from
 * the service, what cannot is shown as such in its conversation. */
const journalPersonnel = /^historique-[0-9a-f]{16}\.bin$/;

/** The list the native side answers, keeping only well-formed entries. */
export function lireFichiersMisDeCote(valeur: unknown): FichierMisDeCote[] {
  if (!Array.isArray(valeur)) return [];
  return valeur
    .filter(
      (f): f is FichierMisDeCote =>
        typeof f === 'object' &&
        f !== null &&
        typeof f.fichier === 'string' &&
        typeof f.copie === 'string' &&
        (f.laisse === undefined || typeof f.laisse === 'string'),
    )
    .map(({ fichier, copie, messagesPerdus, laisse }) => ({
      fichier,
      copie,
      ...(Number.isSafeInteger(messagesPerdus) && (messagesPerdus as number) > 0 ? { messagesPerdus } : {}),
      ...(laisse !== undefined ? { laisse } : {}),
    }));
}

/** One sentence per file: what was reset and where its copy lies, or what could not be read and why. */
export function texteFichierMisDeCote(f: FichierMisDeCote): string {
  if (f.laisse !== undefined) {
    const quoi = libelles[f.fichier] ?? `le fichier ${f.fichier}`;
    return (
      `Illisible, laissé en place : ${quoi} (${f.laisse}, ${f.copie}). Rien n’y est enregistré tant qu’il ne ` +
      'se lit pas : rendez-le lisible, puis relancez Tarvenn Phone.'
    );
  }
  if (journalPersonnel.test(f.fichier)) {
    const n = f.messagesPerdus;
    const perdus = n === undefined ? '' : ` (${n} message${n > 1 ? 's' : ''} perdu${n > 1 ? 's' : ''})`;
    return (
      `Illisible, remis à zéro : les messages enregistrés de l’espace Personnel${perdus}. Ceux que le service garde ` +
      'encore sont relus ; les autres s’affichent « Message illisible ». ' +
      `Une copie est gardée dans ${f.copie}.`
    );
  }
  const quoi = (libelles[f.fichier] ?? `le fichier ${f.fichier}`) + (suitesRemise[f.fichier] ?? '');
  return `Illisible, remis à zéro : ${quoi}. Une copie est gardée dans ${f.copie}.`;
}

/** The files told now added to those shown, each copy once. */
export function ajouterFichiersMisDeCote(montres: FichierMisDeCote[], nouveaux: FichierMisDeCote[]): FichierMisDeCote[] {
  const neufs = nouveaux.filter((f) => !montres.some((m) => m.copie === f.copie));
  return neufs.length ? [...montres, ...neufs] : montres;
}

export function BanniereFichiersMisDeCote({ natif }: { natif: boolean }) {
  const [fichiers, setFichiers] = useState<FichierMisDeCote[]>([]);
  useEffect(() => {
    if (!natif) return;
    let actif = true;
    const demander = () =>
      invoquerDirect('fichiers_mis_de_cote', {}).then(
        (v) => {
          if (actif) setFichiers((montres) => ajouterFichiersMisDeCote(montres, lireFichiersMisDeCote(v)));
        },
        () => {},
      );
    // Listening first: a file set aside between the first question and the listening is not missed.
    const arret = ecouterNatif('fichiers_mis_de_cote', () => void demander());
    void demander();
    return () => {
      actif = false;
      arret();
    };
  }, [natif]);
  if (!fichiers.length) return null;
  return (
    <Avis texte={fichiers.map(texteFichierMisDeCote).join(' ')} role="alert" balise="div" classe="banniere">
      <div>
        {fichiers.map((f) => (
          <div key={f.copie}>{texteFichierMisDeCote(f)}</div>
        ))}
      </div>
      <button class="lien" onClick={() => setFichiers([])}>
        Fermer
      </button>
    </Avis>
  );
}
