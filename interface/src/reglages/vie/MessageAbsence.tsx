// "Message d'absence": the away message, its start and end dates and who receives it.
import { useEffect, useState } from 'preact/hooks';
import { Bascule, Entete, Message, type Retour, valeurInput } from '../commun';
import { type Absence, absenceParDefaut } from '../../commun/preferences';
import { etatAbsence, texteDate, verifierAbsence } from '../preferences';
import { usePreferences } from '../usePreferences';
import { enChargement, neutre, rouge } from './commun';
import { Avis } from '../../commun/annonces';

function versLocal(iso: string | null): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function ChoixDate({ libelle, vide, valeur, changer }: { libelle: string; vide: string; valeur: string | null; changer: (v: string | null) => void }) {
  const [ouvert, setOuvert] = useState(false);
  const [saisie, setSaisie] = useState(versLocal(valeur));
  return (
    <div class="choix-date">
      <button type="button" class="ligne rangee-reglage" onClick={() => setOuvert(!ouvert)} aria-expanded={ouvert}>
        <span class="titre-ligne">{libelle}</span>{' '}
        <span class="detail-ligne">{valeur ? texteDate(new Date(valeur), { jour: true, heure: true }) : vide}</span>
      </button>
      {ouvert ? (
        <div class="carte-reglage" role="group" aria-label={`${libelle} · Date et heure`}>
          <label class="champ-reglage">
            <span class="libelle">Date et heure</span>
            <input type="datetime-local" value={saisie} onInput={(e) => setSaisie(valeurInput(e))} />
          </label>
          <div class="actions-reglage">
            <button
              type="button"
              class="bouton principal"
              disabled={!saisie}
              onClick={() => {
                changer(new Date(saisie).toISOString());
                setOuvert(false);
              }}
            >
              Valider
            </button>
            <button
              type="button"
              class="bouton"
              onClick={() => {
                changer(null);
                setSaisie('');
                setOuvert(false);
              }}
            >
              Sans date
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function MessageAbsence() {
  const prefs = usePreferences();
  const [brouillon, setBrouillon] = useState<Absence | null>(null);
  const [programme, setProgramme] = useState(false);
  const [retour, setRetour] = useState<Retour | null>(null);
  useEffect(() => {
    if (prefs.valeur && !brouillon) {
      const a = prefs.valeur.absence ?? absenceParDefaut();
      setBrouillon(a);
      setProgramme(!!(a.debut || a.fin));
    }
  }, [prefs.valeur]);
  if (!brouillon) return enChargement("Message d'absence");
  const b = brouillon;
  const maj = (x: Partial<Absence>) => setBrouillon({ ...b, ...x });
  const enregistrer = async (e: Event) => {
    e.preventDefault();
    setRetour(null);
    const valeur: Absence = programme ? b : { ...b, debut: null, fin: null };
    const refus = verifierAbsence(valeur);
    if (refus) return setRetour(rouge(refus));
    const err = await prefs.ecrire('absence', valeur);
    setRetour(err ? rouge(err) : neutre('Message d’absence enregistré.'));
  };
  return (
    <div class="reglages">
      <Entete titre="Message d'absence" />
      <Avis texte={etatAbsence(prefs.valeur?.absence ?? null, Date.now())} role="status" classe="detail-ligne" />
      <form class="formulaire-reglage" onSubmit={enregistrer}>
        <Bascule libelle="Activer le message d'absence" actif={b.actif} changer={(v) => maj({ actif: v })} />
        <fieldset class="carte-reglage">
          <label class="choix-radio">
            <input type="radio" name="programme" checked={programme} onChange={() => setProgramme(true)} />
            <span>Programmé, s'arrête seul</span>
          </label>
          <label class="choix-radio">
            <input type="radio" name="programme" checked={!programme} onChange={() => setProgramme(false)} />
            <span>Jusqu'à ce que vous le coupiez</span>
          </label>
        </fieldset>
        {programme ? (
          <section class="carte-reglage" aria-label="Période">
            <h3>Période</h3>
            <ChoixDate libelle="Début" vide="Dès maintenant" valeur={b.debut} changer={(v) => maj({ debut: v })} />
            <ChoixDate libelle="Fin" vide="Non fixée" valeur={b.fin} changer={(v) => maj({ fin: v })} />
          </section>
        ) : null}
        <label class="champ-reglage">
          <span class="libelle">Réponse envoyée</span>
          <textarea rows={4} value={b.texte} onInput={(e) => maj({ texte: (e.target as HTMLTextAreaElement).value })} />
        </label>
        <fieldset class="carte-reglage">
          <legend>Envoyée à</legend>
          {(
            [
              ['clients', 'Clients'],
              ['horsContacts', 'Personnes hors de vos contacts'],
              ['collegues', 'Collègues'],
            ] as const
          ).map(([k, t]) => (
            <label key={k} class="choix-radio">
              <input type="checkbox" checked={b.envoyerA[k]} onChange={(e) => maj({ envoyerA: { ...b.envoyerA, [k]: (e.target as HTMLInputElement).checked } })} />
              <span>{t}</span>
            </label>
          ))}
        </fieldset>
        <p class="aide">Une seule fois par conversation, au plus toutes les 12 heures.</p>
        <button type="submit" class="bouton principal">
          Enregistrer
        </button>
        <Message retour={retour} />
      </form>
    </div>
  );
}
