// "Sauvegarde chiffrée": a new recovery code is drawn (after the owner confirms), shown in two lines with
// its warning, and the backup is switched on once the user says the code is written down.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { Cadre, Entete, confirmerProprietaire, erreurE2e } from './commun';
import { lignesCode } from './regles';
import { ErreurEtat } from '../commun/champs';

function Code({ connu }: { connu: string | null }) {
  const c = useCoquille();
  const [code, setCode] = useState<string | null>(connu);
  const [note, setNote] = useState(connu !== null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const demande = useRef(false);

  const afficher = async () => {
    if (!(await confirmerProprietaire(c, 'Afficher un nouveau code de récupération'))) return;
    try {
      setCode(await c.executerSilencieux('e2e_nouveau_code', {}));
      setErreur(null);
    } catch (e) {
      setErreur(erreurE2e(e));
    }
  };
  useEffect(() => {
    if (code === null && !demande.current) {
      demande.current = true;
      void afficher();
    }
  }, []);

  const activer = async () => {
    if (!code || !note) return;
    if (!(await confirmerProprietaire(c, 'Activer la sauvegarde chiffrée'))) return;
    setEnvoi(true);
    try {
      await c.executerSilencieux('e2e_sauvegarder', { code });
      c.message('Sauvegarde chiffrée activée');
      c.retour();
    } catch (e) {
      setErreur(erreurE2e(e));
    } finally {
      setEnvoi(false);
    }
  };
  const copier = async () => {
    try {
      await navigator.clipboard.writeText(code ?? '');
      c.message('Code copié');
    } catch {
      c.message('Copie impossible : notez le code à la main.', 'rouge');
    }
  };
  const [l1, l2] = code ? lignesCode(code) : ['', ''];
  return (
    <>
      <p>Votre historique et vos clés sont sauvegardés chiffrés. Seul ce code permet de les retrouver sur un nouveau téléphone.</p>
      {code ? (
        <p class="code-espace" aria-label="Code de récupération">
          <span>{l1}</span>
          <span>{l2}</span>
        </p>
      ) : (
        <button class="bouton" onClick={afficher}>
          Afficher mon code de récupération
        </button>
      )}
      <div class="alerte-espace rouge">
        <strong>Sans votre code, l'historique est perdu</strong>
        <p>Tarvenn ne le connaît pas et ne peut pas le retrouver. Notez-le sur papier ou dans un gestionnaire de mots de passe.</p>
      </div>
      <label class="case">
        <input type="checkbox" checked={note} onChange={(e) => setNote((e.target as HTMLInputElement).checked)} />
        J'ai noté mon code à un endroit sûr
      </label>
      <ErreurEtat texte={erreur} />
      <div class="rangee">
        <button class="bouton" disabled={!code} onClick={copier}>
          Copier
        </button>
        <button class="bouton vert" disabled={!code || !note || envoi} onClick={activer}>
          Activer la sauvegarde
        </button>
      </div>
    </>
  );
}

export function Sauvegarde({ code }: { code: string | null }) {
  return (
    <div class="ecran-espace">
      <Entete titre="Sauvegarde chiffrée" sousTitre="Facultative" />
      <Cadre notice="La sauvegarde chiffrée">{() => <Code connu={code} />}</Cadre>
    </div>
  );
}
