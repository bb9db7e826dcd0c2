// The caller's client summary as the incoming-call cards show it: the source line with the client's first
// year, the distinct contract labels, the last case, the last contract and activity, and the recent exchanges.

interface ClientResume {
  depuis?: unknown;
  contrats?: unknown;
  dernierContrat?: unknown;
  derniereActivite?: unknown;
  sujets?: unknown;
  historique?: unknown;
}

const canaux: Record<string, string> = { APPEL: 'Appel', WHATSAPP: 'WhatsApp', SMS: 'SMS', MESSAGE: 'Message', EMAIL: 'E-mail' };

function libelle(v: unknown): string | null {
  if (typeof v === 'string') return v.trim() || null;
  if (v && typeof v === 'object') {
    const o = v as { libelle?: unknown; type?: { libelle?: unknown }; produit?: unknown; nature?: unknown; statut?: unknown; etat?: unknown };
    const nom = [o.libelle, o.type?.libelle, o.nature, o.produit].find((x) => typeof x === 'string' && x.trim());
    if (typeof nom !== 'string') return null;
    const etat = [o.statut, o.etat].find((x) => typeof x === 'string' && x.trim());
    return typeof etat === 'string' ? `${nom} · ${etat}` : nom;
  }
  return null;
}

/** The narrow card's summary: "Dorsaline · client depuis {année}" (or "Dorsaline"), the contracts, the last case. */
export function resumeEtroit(client: unknown): string[] {
  if (!client || typeof client !== 'object') return [];
  const c = client as ClientResume;
  const annee = typeof c.depuis === 'string' && /^\d{4}/.test(c.depuis) ? c.depuis.slice(0, 4) : null;
  const lignes = [annee ? `Dorsaline · client depuis ${annee}` : 'Dorsaline'];
  const nomContrat = (x: unknown): unknown => (x && typeof x === 'object' ? ((x as { type?: { libelle?: unknown } }).type?.libelle ?? (x as { libelle?: unknown }).libelle) : x);
  const contrats = [...new Set((Array.isArray(c.contrats) ? c.contrats : []).map((x) => libelle(nomContrat(x))).filter((x): x is string => !!x))];
  if (contrats.length) lignes.push(contrats.join(' · '));
  const sujet = Array.isArray(c.sujets) ? libelle(c.sujets[0]) : null;
  if (sujet) lignes.push(sujet);
  return lignes;
}

/** The desktop card's lines: last contract, last activity, and the recent exchanges by channel. */
export function resumeBureau(client: unknown): { dernierContrat: string | null; derniereActivite: string | null; echanges: string[] } {
  if (!client || typeof client !== 'object') return { dernierContrat: null, derniereActivite: null, echanges: [] };
  const c = client as ClientResume;
  const echanges = (Array.isArray(c.historique) ? c.historique : [])
    .map((e) => {
      const o = (e ?? {}) as { canal?: unknown; resume?: unknown; texte?: unknown };
      const canal = typeof o.canal === 'string' ? (canaux[o.canal] ?? 'autre') : 'autre';
      const texte = [o.resume, o.texte].find((x) => typeof x === 'string' && x.trim());
      return typeof texte === 'string' ? `${canal} · ${texte}` : canal;
    })
    .slice(0, 3);
  return { dernierContrat: libelle(c.dernierContrat), derniereActivite: libelle(c.derniereActivite), echanges };
}
