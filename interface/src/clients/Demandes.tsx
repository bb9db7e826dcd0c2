// A firm's requests to its client in the client space: documents to provide and papers to sign. A
// document is answered by sending it; a signature opens the signing page, or says it is done online.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import type { ReponseV2 } from '../services/requetes';
import { identifiantSur } from '../services/requetes';
import { Avis } from '../commun/annonces';

interface Demande {
  id: string;
  libelle: string;
  genre: 'document' | 'signature';
  faite: boolean;
  signature: string | null;
}

export function lireDemandes(corps: unknown): Demande[] {
  const liste = (corps as { demandes?: unknown } | null)?.demandes;
  if (!Array.isArray(liste)) return [];
  const r: Demande[] = [];
  for (const d of liste as Record<string, unknown>[]) {
    if (!d || typeof d.id !== 'string' || typeof d.libelle !== 'string') continue;
    r.push({
      id: d.id,
      libelle: d.libelle,
      genre: d.genre === 'signature' ? 'signature' : 'document',
      faite: d.etat === 'faite',
      signature: typeof d.signature === 'string' ? d.signature : null,
    });
  }
  return r;
}

export const texteSignatureEnLigne = 'Cette signature se fait depuis votre espace client en ligne.';

export function DemandesCabinet({ req, deposer, n }: { req: (methode: string, chemin: string) => Promise<ReponseV2<unknown>>; deposer: (demande: string) => void; n: number }) {
  const c = useCoquille();
  const [demandes, setDemandes] = useState<Demande[]>([]);
  const [refus, setRefus] = useState<string | null>(null);
  useEffect(() => {
    void req('GET', '/demandes').then((r) => r.etat === 'ok' && setDemandes(lireDemandes(r.v)));
  }, [n]);
  const signer = async (d: Demande) => {
    if (!d.signature || !identifiantSur(d.signature)) return setRefus('Le service ne répond pas.');
    const r = await req('GET', `/signatures/${d.signature}`);
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? texteSignatureEnLigne : r.message);
    const url = (r.v as { url?: unknown } | null)?.url;
    if (typeof url !== 'string' || !url) return setRefus(texteSignatureEnLigne);
    try {
      await c.executerSilencieux('ouvrir_url', { url });
      setRefus(null);
    } catch (e) {
      setRefus(texteErreur(e) || 'Le lien ne s’ouvre pas.');
    }
  };
  if (!demandes.length) return null;
  return (
    <section aria-label="Demandes du cabinet">
      <h3>Demandes</h3>
      <ul class="documents">
        {demandes.map((d) => (
          <li key={d.id} class="rangee">
            <span>{d.libelle}</span>
            {d.faite ? (
              <span class="detail-ligne">Fait</span>
            ) : d.genre === 'signature' ? (
              <button class="bouton" onClick={() => void signer(d)}>
                Signer
              </button>
            ) : (
              <button class="bouton" onClick={() => deposer(d.id)}>
                Envoyer le document
              </button>
            )}
          </li>
        ))}
      </ul>
      {refus ? (
        <Avis texte={refus} role="alert" classe="erreur-formulaire" />
      ) : null}
    </section>
  );
}
