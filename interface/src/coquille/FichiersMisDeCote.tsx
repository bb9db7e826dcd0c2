// The notice of the files the program found damaged at start: each was reset and its copy kept beside it;
// the native side tells each one once, and the notice stays until the user closes it.
import { useEffect, useState } from 'preact/hooks';
import { invoquerDirect } from '../pont/canal';

export interface FichierMisDeCote {
  fichier: string;
  copie: string;
}

const libelles: Record<string, string> = {
  'reglages.json': 'vos réglages',
  'historique.kzv': 'l’historique des appels (Récents)',
  'notes.kzv': 'les notes d’appel en attente d’envoi',
  'noms.kzv': 'les noms retenus des appelants',
  'file.kzv': 'la file d’envoi vers Dorsaline',
  'televersements.kzv': 'les enregistrements en attente d’envoi',
  'poste-standard.json': 'la fiche du poste',
};

/** The list the native side answers, keeping only well-formed entries. */
export function lireFichiersMisDeCote(valeur: unknown): FichierMisDeCote[] {
  if (!Array.isArray(valeur)) return [];
  return valeur.filter(
    (f): f is FichierMisDeCote => typeof f === 'object' && f !== null && typeof f.fichier === 'string' && typeof f.copie === 'string',
  );
}

/** One sentence per file: what was reset and where its copy lies. */
export function texteFichierMisDeCote(f: FichierMisDeCote): string {
  const quoi = libelles[f.fichier] ?? `le fichier ${f.fichier}`;
  return `Illisible au démarrage, remis à zéro : ${quoi}. Une copie est gardée dans ${f.copie}.`;
}

export function BanniereFichiersMisDeCote({ natif }: { natif: boolean }) {
  const [fichiers, setFichiers] = useState<FichierMisDeCote[]>([]);
  useEffect(() => {
    if (!natif) return;
    invoquerDirect('fichiers_mis_de_cote', {}).then((v) => setFichiers(lireFichiersMisDeCote(v)), () => {});
  }, [natif]);
  if (!fichiers.length) return null;
  return (
    <div class="banniere" role="alert">
      <div>
        {fichiers.map((f) => (
          <div key={f.copie}>{texteFichierMisDeCote(f)}</div>
        ))}
      </div>
      <button class="lien" onClick={() => setFichiers([])}>
        Fermer
      </button>
    </div>
  );
}
