// Settings rows that reach the system and the station's forwarding: "Mon mobile" (forwarding of the
// switch's calls to the user's mobile), the microphone permission, and the update check with the link to
// the new version.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { invoquerDirect } from '../pont/canal';
import { texteErreur } from '../pont/lectures';
import type { ArgumentsDe, NomCommande, ResultatDe } from '../pont/types';
import { Bascule, Message, useCommande, type Retour } from './commun';

type Objet = Record<string, unknown>;

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

/** "Mon mobile": the switch's calls go on to this mobile when nobody answers here. */
export function MonMobile() {
  const c = useCoquille();
  const r = (c.instantane.reglages ?? {}) as Objet;
  const cmd = useCommande();
  const [mobile, setMobile] = useState(texte(r.mobileRenvoi));
  const actif = r.renvoiMobileSiSansReponse === true;
  const envoyer = (a: boolean) => cmd.lancer('renvoi_mobile', { mobile: mobile.trim(), actif: a }, a ? 'Renvoi vers votre mobile activé.' : 'Numéro de mobile enregistré.');
  return (
    <section class="carte-reglage" aria-label="Mon mobile">
      <h3>Mon mobile</h3>
      <label class="champ">
        <span>Numéro de mobile</span>
        <input
          type="tel"
          name="mobile"
          value={mobile}
          onInput={(e) => setMobile((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') envoyer(actif);
          }}
        />
      </label>
      <Bascule libelle="Renvoyer vers mon mobile sans réponse" actif={actif} changer={envoyer} />
      <Message retour={cmd.retour} />
    </section>
  );
}

/** The microphone permission: read on display, asked on demand, and the system's privacy settings. */
export function AutorisationMicro() {
  const cmd = useCommande();
  const [etat, setEtat] = useState<string | null>(null);
  const c = useCoquille();
  useEffect(() => {
    c.executerSilencieux('autoriser_micro', { demander: false }).then(
      (v) => setEtat(texte(v)),
      () => setEtat(null),
    );
  }, []);
  const accorde = etat === 'accordee';
  return (
    <section class="carte-reglage" aria-label="Accès au micro">
      <h3>Accès au micro</h3>
      <p>{etat === null ? 'Accès au micro : inconnu.' : accorde ? 'Accès au micro : autorisé.' : 'Accès au micro : non autorisé.'}</p>
      {!accorde ? (
        <button
          class="bouton"
          onClick={async () => {
            const r = await cmd.lancer('demander_autorisation', { genre: 'micro' });
            if (r.ok) setEtat(texte(r.v));
          }}
        >
          Autoriser le micro
        </button>
      ) : null}
      <button class="lien" onClick={() => cmd.lancer('ouvrir_autorisation', { quoi: 'micro' })}>
        Ouvrir les réglages du micro
      </button>
      <Message retour={cmd.retour} />
    </section>
  );
}

/** Compares dotted versions; true when `a` is newer than `b`. */
export function versionPlusRecente(a: string, b: string): boolean {
  const p = (v: string) => v.split(/[.+-]/).map((x) => Number.parseInt(x, 10) || 0);
  const x = p(a);
  const y = p(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) > (y[i] ?? 0);
  }
  return false;
}

/** The update the manifest offers this system: its entry "linux" with a newer `version` than the local one
 * and an https `url`; null otherwise. */
export function majProposee(r: unknown): { version: string; url: string } | null {
  const o = (r ?? {}) as { versionLocale?: unknown; manifeste?: unknown };
  const m = o.manifeste && typeof o.manifeste === 'object' && !Array.isArray(o.manifeste) ? (o.manifeste as Objet) : null;
  const entree = m?.linux && typeof m.linux === 'object' ? (m.linux as Objet) : null;
  const version = texte(entree?.version);
  const url = texte(entree?.url);
  return version && url.startsWith('https://') && versionPlusRecente(version, texte(o.versionLocale)) ? { version, url } : null;
}

/** "Rechercher une mise à jour": the manifest and the update page are asked of the program itself (they
 * do not pass through the backend), so the row shows only in the program. */
export function VerifierMiseAJour() {
  const [trouvee, setTrouvee] = useState<{ version: string; url: string } | null>(null);
  const [retour, setRetour] = useState<Retour | null>(null);
  const [enCours, setEnCours] = useState(false);
  const lancer = async <N extends NomCommande>(nom: N, args: ArgumentsDe<N>): Promise<ResultatDe<N> | undefined> => {
    setRetour(null);
    setEnCours(true);
    try {
      return await invoquerDirect(nom, args);
    } catch (e) {
      setRetour({ texte: texteErreur(e) || 'La demande n’a pas abouti.', ton: 'rouge' });
      return undefined;
    } finally {
      setEnCours(false);
    }
  };
  const verifier = async () => {
    setTrouvee(null);
    const r = await lancer('manifeste_maj', {});
    if (r === undefined) return;
    const maj = majProposee(r);
    if (maj) setTrouvee(maj);
    else setRetour({ texte: 'Tarvenn Phone est à jour.', ton: 'neutre' });
  };
  return (
    <>
      <button class="lien" onClick={verifier} disabled={enCours}>
        Rechercher une mise à jour
      </button>
      {trouvee ? (
        <p>
          {`Version ${trouvee.version} disponible. `}
          <button class="lien" onClick={() => lancer('ouvrir_maj', { url: trouvee.url })}>
            Télécharger
          </button>
        </p>
      ) : null}
      <Message retour={retour} />
    </>
  );
}
