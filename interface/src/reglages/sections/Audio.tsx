// Audio: the devices, the microphone permission, the ringtone with its quiet hours, and the microphone's gain
// and test.
import { useState } from 'preact/hooks';
import { useCoquille } from '../../contexte/contexte';
import { jouerSonnerie, useNiveauMicro } from '../audio';
import { AutorisationMicro } from '../Appareil';
import { Bascule, Message, useCommande, useModifier, valeurInput } from '../commun';
import { bornes } from '../reglages';
import { heureValide } from '../../commun/preferences';
import { Champ, ChampNombre, objet, reglages, texte, type Objet } from './champs';

export function Audio() {
  const c = useCoquille();
  const i = c.instantane;
  const r = reglages(i);
  const choix = objet(r.peripheriques);
  const per = objet(i.peripheriques);
  const micros = (Array.isArray(per.micros) ? per.micros : []).map(objet);
  const hps = (Array.isArray(per.hautParleurs) ? per.hautParleurs : []).map(objet);
  const { modifier, retour } = useModifier();
  const actualiser = useCommande();
  const volume = typeof r.volumeSonnerie === 'number' ? r.volumeSonnerie : 70;
  const motif = texte(r.sonnerieMotif) || 'carillon';
  const calmes = objet(r.heuresCalmes);
  const [debut, setDebut] = useState(texte(calmes.debut) || '20:00');
  const [fin, setFin] = useState(texte(calmes.fin) || '07:00');
  const [test, setTest] = useState(false);
  const microChoisi = micros.find((m) => m.id === choix.micro);
  const { niveau, erreur } = useNiveauMicro(test, microChoisi ? texte(microChoisi.nom) : null);
  const ecrireCalmes = (actif: boolean, d: string, f: string) => {
    if (heureValide(d) && heureValide(f)) modifier({ heuresCalmes: { actif, debut: d, fin: f } });
  };
  const liste = (cle: 'micro' | 'hautParleur', libelle: string, options: Objet[]) => (
    <Champ libelle={libelle}>
      <select value={texte(choix[cle])} onChange={(e) => modifier({ peripheriques: { [cle]: valeurInput(e) || null } })}>
        <option value="">Par défaut du système</option>
        {options.map((o) => (
          <option key={texte(o.id)} value={texte(o.id)}>
            {texte(o.nom)}
          </option>
        ))}
      </select>
    </Champ>
  );
  return (
    <>
      <section class="carte-reglage" aria-label="Périphériques">
        {liste('micro', 'Micro', micros)}
        {liste('hautParleur', 'Haut-parleur', hps)}
        <button class="lien" onClick={() => actualiser.lancer('rafraichir_peripheriques')}>
          Actualiser la liste
        </button>
        <Message retour={actualiser.retour} />
        <p class="aide">Un casque filaire ou USB donne la meilleure qualité. Les changements s’appliquent à l’appel suivant.</p>
      </section>
      <AutorisationMicro />
      <section class="carte-reglage" aria-label="Sonnerie">
        <ChampNombre libelle="Volume de la sonnerie" unite="%" valeur={volume} borne={bornes.volumeSonnerie} envoyer={(n) => modifier({ volumeSonnerie: n })} />
        <Champ libelle="Sonnerie" aide="Celle de l’application, sur ce poste.">
          <select value={motif} onChange={(e) => modifier({ sonnerieMotif: valeurInput(e) })}>
            <option value="carillon">Carillon</option>
            <option value="classique">Classique</option>
            <option value="douce">Douce</option>
          </select>
        </Champ>
        <button class="bouton" onClick={() => jouerSonnerie(motif, volume)}>
          Essayer
        </button>
        <Bascule
          libelle="Heures calmes"
          aide="Mode nuit : entre ces heures, la sonnerie de l’application se fait discrète. Les appels sonnent toujours et s’affichent comme d’habitude."
          actif={calmes.actif === true}
          changer={(v) => ecrireCalmes(v, debut, fin)}
        />
        <div class="plage-heures">
          <Champ libelle="Début">
            <input type="time" value={debut} onInput={(e) => setDebut(valeurInput(e))} onChange={(e) => ecrireCalmes(calmes.actif === true, valeurInput(e), fin)} />
          </Champ>
          <Champ libelle="Fin">
            <input type="time" value={fin} onInput={(e) => setFin(valeurInput(e))} onChange={(e) => ecrireCalmes(calmes.actif === true, debut, valeurInput(e))} />
          </Champ>
        </div>
      </section>
      <section class="carte-reglage" aria-label="Micro">
        <ChampNombre libelle="Gain du micro" unite="dB" aide="0 dB = neutre." valeur={typeof r.gainMicro === 'number' ? r.gainMicro : 0} borne={bornes.gainMicro} envoyer={(n) => modifier({ gainMicro: n })} />
        <button class="bouton" onClick={() => setTest(!test)}>
          {test ? 'Arrêter le test' : 'Tester mon micro'}
        </button>
        {test ? (
          <div class="test-micro">
            <span>Niveau du micro · {microChoisi ? texte(microChoisi.nom) : 'micro par défaut'}</span>
            <div class="jauge" role="meter" aria-label="Niveau du micro" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(niveau * 100)}>
              <div class="remplissage" style={{ width: `${Math.round(niveau * 100)}%` }} />
            </div>
            {erreur ? <p class="message-reglage rouge">{erreur}</p> : null}
          </div>
        ) : null}
      </section>
      <Message retour={retour} />
    </>
  );
}
