// The program's update prompt: checks through the updater on a schedule, shows the found version with
// "Mettre à jour" and "Plus tard", installs by itself when allowed and no call is open.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoquerDirect } from '../pont/canal';
import { delaiProchaineVerification } from './bandeaux';
import { Avis } from '../commun/annonces';

interface Trouvee {
  version: string;
}

const plusTardMs = 240 * 60_000;

export function useMiseAJour(natif: boolean, appelOuvert: boolean, miseAJourAuto: boolean) {
  const [trouvee, setTrouvee] = useState<Trouvee | null>(null);
  const [installation, setInstallation] = useState(false);
  const reportees = useRef(new Map<string, number>());
  const derniere = useRef(0);
  const echecs = useRef(0);

  useEffect(() => {
    if (!natif) return;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    let arrete = false;
    const verifier = async () => {
      if (minuteur) clearTimeout(minuteur);
      try {
        const r = await invoquerDirect<{ version?: unknown } | null>('plugin:updater|check', {});
        echecs.current = 0;
        const version = r && typeof r.version === 'string' ? r.version : null;
        const jusqua = version ? reportees.current.get(version) : undefined;
        setTrouvee(version && !(jusqua && jusqua > Date.now()) ? { version } : null);
      } catch {
        echecs.current += 1;
      }
      derniere.current = Date.now();
      if (!arrete) minuteur = setTimeout(verifier, delaiProchaineVerification(echecs.current));
    };
    minuteur = setTimeout(verifier, 3000);
    const retour = () => {
      if (document.visibilityState === 'visible' && derniere.current && Date.now() - derniere.current >= 600_000) verifier();
    };
    document.addEventListener('visibilitychange', retour);
    window.addEventListener('focus', retour);
    return () => {
      arrete = true;
      if (minuteur) clearTimeout(minuteur);
      document.removeEventListener('visibilitychange', retour);
      window.removeEventListener('focus', retour);
    };
  }, [natif]);

  const installer = async () => {
    if (installation) return;
    setInstallation(true);
    try {
      await invoquerDirect('plugin:updater|download_and_install', {});
      await invoquerDirect('plugin:process|restart', {});
    } catch {
      setInstallation(false);
    }
  };

  useEffect(() => {
    if (trouvee && miseAJourAuto && !appelOuvert && !installation) installer();
  }, [trouvee, miseAJourAuto, appelOuvert]);

  const plusTard = () => {
    if (!trouvee) return;
    reportees.current.set(trouvee.version, Date.now() + plusTardMs);
    setTrouvee(null);
  };

  return { trouvee, installation, installer, plusTard };
}

export function BanniereMiseAJour({ version, installation, installer, plusTard }: { version: string; installation: boolean; installer: () => void; plusTard: () => void }) {
  return (
    <Avis texte={`Version ${version} prête à s’installer.`} role="status" balise="div" classe="banniere">
      <span>Version {version} prête à s’installer.</span>
      <button class="lien" disabled={installation} onClick={installer}>
        {installation ? 'Installation…' : 'Mettre à jour'}
      </button>
      <button class="lien" onClick={plusTard}>
        Plus tard
      </button>
    </Avis>
  );
}
