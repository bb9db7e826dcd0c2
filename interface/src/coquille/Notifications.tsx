// The notification permission banner of the program: shown when the system refuses or has not asked yet.
import { useEffect, useState } from 'preact/hooks';
import { invoquerDirect } from '../pont/canal';
import { surNotificationsSysteme } from '../pont/evenements';
import { fileAutorisations } from '../contexte/autorisations';
import { Avis } from '../commun/annonces';

export function useNotificationsSysteme(natif: boolean, active: boolean): unknown {
  const [etat, setEtat] = useState<unknown>(null);
  useEffect(() => {
    if (!natif || !active) return;
    // Not asked yet: the permission card first, then the system's own request, then a fresh reading.
    let demande = false;
    const lire = (): Promise<void> =>
      invoquerDirect('notifications_systeme', {}).then((e) => {
        setEtat(e);
        if (e !== 'a_demander' || demande) return;
        demande = true;
        fileAutorisations().demander('notifications', false, () => {
          invoquerDirect('demander_notifications', {}).then(lire, () => {});
        });
      }, () => {});
    lire();
    const visible = () => document.visibilityState === 'visible' && lire();
    window.addEventListener('focus', lire);
    document.addEventListener('visibilitychange', visible);
    const arret = surNotificationsSysteme(setEtat);
    return () => {
      window.removeEventListener('focus', lire);
      document.removeEventListener('visibilitychange', visible);
      arret();
    };
  }, [natif, active]);
  return etat;
}

const texteNotificationsRefusees = 'Aucune notification ne s’affiche : Autorisez les notifications dans Paramètres › Notifications › Tarvenn Phone.';

export function BanniereNotifications() {
  return (
    <Avis texte={texteNotificationsRefusees} role="status" balise="div" classe="banniere">
      <span>{texteNotificationsRefusees}</span>
      <button class="lien" onClick={() => invoquerDirect('ouvrir_reglages_notifications', {}).catch(() => {})}>
        Ouvrir les Réglages
      </button>
    </Avis>
  );
}
