// "Vérifier le code de sécurité" with one contact: the code in groups of five digits and its QR code;
// the contact is marked verified by scanning their code or by the user's word.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { invoquerLibre, type ArgumentsLibres, type NomCommande } from '../pont/types';
import { requeteV2 } from '../services/requetes';
import { Cadre, Entete, erreurE2e } from './commun';
import { oublierAlerte } from './etat';
import { CodeQr, LecteurQr, usePeutLireQr } from './Qr';
import { lignesCodeSecurite } from './regles';
import { ErreurEtat } from '../commun/champs';

interface Code {
  code: string;
  qr: string;
  verifie: boolean;
}

/** The other member's name in a conversation answer, else null. */
export function nomMembre(corps: unknown, contact: string): string | null {
  const m = (corps as { membres?: unknown } | null)?.membres;
  const e = (Array.isArray(m) ? m : []).find((x) => x && (x as { compteId?: unknown }).compteId === contact) as { nom?: unknown } | undefined;
  return typeof e?.nom === 'string' && e.nom ? e.nom : null;
}

function Verification({ conversation, contact }: { conversation: string; contact: string }) {
  const c = useCoquille();
  const peutLire = usePeutLireQr();
  const [nom, setNom] = useState<string | null>(null);
  const [code, setCode] = useState<Code | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [scan, setScan] = useState(false);
  useEffect(() => {
    let actif = true;
    void requeteV2(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/conversation', { requete: [['id', conversation]] }).then(
      (r) => actif && r.etat === 'ok' && setNom(nomMembre(r.v, contact)),
    );
    c.executerSilencieux('e2e_code_securite', { contact }).then(
      (r) => actif && setCode({ code: String(r?.code ?? ''), qr: String(r?.qr ?? ''), verifie: r?.verifie === true }),
      (e) => actif && setErreur(erreurE2e(e)),
    );
    return () => {
      actif = false;
    };
  }, [conversation, contact]);
  const prenom = (nom ?? 'ce contact').split(' ')[0];
  const reponse = (ok: boolean) => {
    if (ok) {
      setCode((x) => (x ? { ...x, verifie: true } : x));
      oublierAlerte(contact);
      c.message(`Code identique : ${nom ?? 'ce contact'} est vérifié.`);
    } else c.message('Ce code ne correspond pas : ne marquez pas ce contact comme vérifié.', 'rouge');
  };
  const envoyer = async (commande: NomCommande, args: ArgumentsLibres) => {
    try {
      reponse((await invoquerLibre(c.executerSilencieux, commande, args)) === true);
    } catch (e) {
      setErreur(erreurE2e(e));
    }
  };
  return (
    <>
      <p class="detail-ligne">{`Avec ${nom ?? 'ce contact'}`}</p>
      <ErreurEtat texte={erreur} />
      {!code && !erreur ? <p aria-busy="true">Calcul du code…</p> : null}
      {code ? (
        <>
          <CodeQr texte={code.qr} libelle="Code QR de sécurité" />
          <p class="code-espace code-securite" aria-label="Code de sécurité">
            {lignesCodeSecurite(code.code).map((l) => (
              <span key={l}>{l}</span>
            ))}
          </p>
          <p>{`Comparez ces chiffres avec ceux du téléphone de ${prenom}, en personne ou par un autre moyen sûr, ou scannez son code QR. S'ils sont identiques, personne ne s'est glissé entre vous.`}</p>
          {code.verifie ? (
            <span class="puce verifie">Vérifié</span>
          ) : (
            <>
              {scan ? (
                <LecteurQr
                  lu={(t) => {
                    setScan(false);
                    void envoyer('e2e_scanner_code', { contact, qr: t });
                  }}
                  annuler={() => setScan(false)}
                />
              ) : peutLire ? (
                <button class="bouton" onClick={() => setScan(true)}>
                  Scanner son code
                </button>
              ) : (
                <p class="detail-ligne">La caméra de cet appareil ne sait pas lire un code QR ici : comparez les chiffres à voix haute.</p>
              )}
              <button class="bouton vert" onClick={() => void envoyer('e2e_marquer_verifie', { contact })}>
                Marquer comme vérifié
              </button>
            </>
          )}
        </>
      ) : null}
    </>
  );
}

export function CodeSecurite({ conversation, contact }: { conversation: string; contact: string }) {
  return (
    <div class="ecran-espace">
      <Entete titre="Vérifier le code de sécurité" />
      <Cadre>{() => <Verification conversation={conversation} contact={contact} />}</Cadre>
    </div>
  );
}
