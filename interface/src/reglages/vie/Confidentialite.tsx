// "Confidentialité": what others see (online, read ticks), the device lock with its method (the session
// password or the 4-digit code) and its delay, notifications without text, the blur of strangers' pictures,
// and the personal space's own rows when it is there.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { usePiece } from '../../contexte/registre';
import { cleReglagesAppareil, lireReglagesAppareil, type ReglagesAppareil } from '../../contexte/verrou';
import { Bascule, Entete, Message, type Retour, valeurInput } from '../commun';
import { BasculeFlouInconnus } from '../../espace/BasculeFlou';
import { usePreferences } from '../usePreferences';
import { ecrireReglagesAppareil, lireStockage, methode, nomBiometrie, rouge } from './commun';

const delais: [0 | 60 | 900, string][] = [
  [0, 'immédiatement'],
  [60, 'après 1 minute'],
  [900, 'après 15 minutes'],
];

export function Confidentialite() {
  const c = useCoquille();
  const prefs = usePreferences();
  const [retour, setRetour] = useState<Retour | null>(null);
  const [appareil, setAppareil] = useState(() => lireReglagesAppareil(lireStockage(cleReglagesAppareil)));
  const sectionEspace = usePiece('confidentialiteEspace', c.capacites?.fonctions.has('e2e') === true);
  const conf = prefs.valeur?.confidentialite ?? { masquerVu: false, masquerEnLigne: false };
  const service = !c.capacites || c.capacites.fonctions.has('confidentialite');
  const ecrire = async (v: typeof conf) => {
    setRetour(null);
    const e = await prefs.ecrire('confidentialite', v);
    if (e) setRetour(rouge(e));
  };
  const changerAppareil = (r: ReglagesAppareil) => {
    ecrireReglagesAppareil(r);
    setAppareil(r);
  };
  const basculerVerrou = async (actif: boolean) => {
    setRetour(null);
    if (actif) return c.feuille({ cle: 'reglages:verrou:methode', rendu: () => <MethodeVerrou activer={() => changerAppareil({ ...appareil, verrou: { ...appareil.verrou, actif: true } })} /> });
    try {
      const r = await c.executerSilencieux('biometrie_confirmer', { raison: 'Désactiver le verrouillage de Tarvenn' });
      if (typeof r === 'object' && r?.ok === true) changerAppareil({ ...appareil, verrou: { ...appareil.verrou, actif: false } });
      else setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
    } catch {
      setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
    }
  };
  const delai = delais.find(([d]) => d === appareil.verrou.delai)?.[1] ?? 'après 1 minute';
  return (
    <div class="reglages">
      <Entete titre="Confidentialité" />
      {service ? (
        <section class="carte-reglage" aria-label="Ce que les autres voient">
          <h3>Ce que les autres voient</h3>
          <label class="champ-reglage">
            <span class="libelle">En ligne</span>
            <span class="aide">Qui voit que vous êtes sur l'app</span>
            <select value={conf.masquerEnLigne ? 'personne' : 'contacts'} disabled={!prefs.valeur} onChange={(e) => ecrire({ ...conf, masquerEnLigne: valeurInput(e) === 'personne' })}>
              <option value="contacts">Mes contacts</option>
              <option value="personne">Personne</option>
            </select>
          </label>
          <Bascule libelle="Vu" aide="Les coches bleues, dans les deux sens" actif={!conf.masquerVu} desactive={!prefs.valeur} changer={(v) => ecrire({ ...conf, masquerVu: !v })} />
          <p class="aide">Vos collègues voient toujours votre statut d'appel : Disponible, En appel, En pause, Absent.</p>
        </section>
      ) : null}
      <section class="carte-reglage" aria-label="Verrou">
        <Bascule
          libelle="Protéger Tarvenn"
          aide={appareil.verrou.actif ? `Activé · ${delai} ${methode}` : `Désactivé · ${methode}`}
          actif={appareil.verrou.actif}
          changer={basculerVerrou}
        />
        <p class="aide">{`${nomBiometrie}, ou ${methode}`}</p>
        <label class="champ-reglage">
          <span class="libelle">Verrouiller l'app</span>
          <select value={String(appareil.verrou.delai)} onChange={(e) => changerAppareil({ ...appareil, verrou: { ...appareil.verrou, delai: Number(valeurInput(e)) as 0 | 60 | 900 } })}>
            {delais.map(([d, t]) => (
              <option key={d} value={String(d)}>
                {t}
              </option>
            ))}
          </select>
        </label>
        <button class="lien" onClick={() => c.ouvrir('protegerTarvenn')}>
          Code et empreinte
        </button>
        {!c.capacites || c.capacites.fonctions.has('verrouNotifsSansTexte') ? (
          <Bascule libelle="Notifications sans texte" aide="« Nouveau message », sans nom ni aperçu" actif={appareil.notifsSansTexte} changer={(v) => changerAppareil({ ...appareil, notifsSansTexte: v })} />
        ) : null}
        {/* With the personal space, its own rows carry this switch with their longer wording. */}
        {sectionEspace ? null : (
          <BasculeFlouInconnus aide="Jusqu'à ce que vous les affichiez" />
        )}
      </section>
      {sectionEspace?.({}) ?? null}
      <Message retour={retour ?? (prefs.erreur ? rouge(prefs.erreur) : null)} />
    </div>
  );
}

function MethodeVerrou({ activer }: { activer: () => void }) {
  const c = useCoquille();
  const [retour, setRetour] = useState<Retour | null>(null);
  return (
    <div class="reglages feuille-reglage" role="dialog" aria-label="Verrouiller l'app">
      <h2>Verrouiller l'app</h2>
      <button
        class="ligne rangee-reglage"
        onClick={async () => {
          try {
            const r = await c.executerSilencieux('biometrie_confirmer', { raison: 'Activer le verrouillage de Tarvenn' });
            if (typeof r !== 'object' || r?.ok !== true) return setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
            activer();
            c.feuille(null);
          } catch {
            setRetour(rouge(`Vérification annulée : le ${nomBiometrie} n'a pas confirmé.`));
          }
        }}
      >
        Mot de passe de session
      </button>
      <button
        class="ligne rangee-reglage"
        onClick={() => {
          c.feuille(null);
          c.ouvrir('verrou', { apres: activer });
        }}
      >
        Code Tarvenn
      </button>
      <button class="lien" onClick={() => c.feuille(null)}>
        Annuler
      </button>
      <Message retour={retour} />
    </div>
  );
}
