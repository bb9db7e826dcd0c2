// The client card as the screens read it: a lenient reading of the card the practice software serves,
// its two-line summary, the channel names of past exchanges, and the firm codes of the client spaces.

import { objetOuNul as objet } from '../pont/lectures';

export interface FicheLue {
  disponible: boolean;
  nom: string | null;
  url: string | null;
  urlEcrire: string | null;
  clientId: string | null;
  depuis: string | null;
  civilite: string | null;
  /** Distinct contract labels, in order. */
  contrats: string[];
  /** "{produit} · {statut}" of each case. */
  dossiers: string[];
  /** "{nature} · {statut}" of each claim. */
  sinistres: string[];
  sujets: string[];
  echanges: { canal: string; resume: string; date: string | null }[];
  mobile: string | null;
}

const canaux: Record<string, string> = { APPEL: 'Appel', WHATSAPP: 'WhatsApp', SMS: 'SMS', MESSAGE: 'Message', EMAIL: 'E-mail' };

/** The name of an exchange's channel: "Appel", "WhatsApp", "SMS", "Message", "E-mail", else "autre". */
export function libelleCanal(canal: unknown): string {
  return typeof canal === 'string' ? (canaux[canal.toUpperCase()] ?? 'autre') : 'autre';
}

function texte(v: unknown): string | null {
  return typeof v === 'string' && v.trim() ? v.trim() : null;
}

function liste(v: unknown): Record<string, unknown>[] {
  return Array.isArray(v) ? v.map(objet).filter((x): x is Record<string, unknown> => x !== null) : [];
}

/** "{a} · {b}" with whichever parts exist. */
function paire(a: unknown, b: unknown): string | null {
  const x = texte(a);
  const y = texte(b);
  return x && y ? `${x} · ${y}` : (x ?? null);
}

function libelleContrat(c: Record<string, unknown>): string | null {
  const type = objet(c.type);
  return texte(type?.libelle) ?? texte(c.libelle) ?? texte(c.produit);
}

/** Reads a card answer; anything that is not an object reads as an unavailable card. */
export function lireFiche(v: unknown): FicheLue {
  const f = objet(v) ?? {};
  const client = objet(f.client);
  const prenom = texte(client?.prenom);
  const nomClient = texte(client?.nom);
  const nom = texte(f.nom) ?? (nomClient ? (prenom ? `${prenom} ${nomClient}` : nomClient) : null);
  const contrats = [...new Set([...liste(f.contrats), ...liste(client?.contrats)].map(libelleContrat).filter((x): x is string => !!x))];
  const historique = Array.isArray(f.echanges) ? f.echanges : f.historique;
  return {
    disponible: f.disponible === true,
    nom,
    url: texte(f.url),
    urlEcrire: texte(f.urlEcrire),
    clientId: texte(client?.id),
    depuis: texte(client?.depuis),
    civilite: texte(client?.civilite),
    contrats,
    dossiers: liste(f.dossiers)
      .map((d) => paire(d.produit, d.statut))
      .filter((x): x is string => !!x),
    sinistres: liste(f.sinistres)
      .map((s) => paire(s.nature, s.statut))
      .filter((x): x is string => !!x),
    sujets: liste(client?.sujets)
      .map((s) => paire(s.libelle, s.etat ?? s.statut))
      .filter((x): x is string => !!x),
    echanges: liste(historique).map((e) => ({ canal: libelleCanal(e.canal), resume: texte(e.resume) ?? texte(e.objet) ?? texte(e.texte) ?? '', date: texte(e.date) })),
    mobile: texte(f.mobile) ?? texte(client?.mobile),
  };
}

/** The two-line summary: the source with the client's first year, the contracts, the last case. */
export function resumeFiche(f: FicheLue): { source: string; contrats: string | null; dernierDossier: string | null } {
  const annee = f.depuis && /^\d{4}/.test(f.depuis) ? f.depuis.slice(0, 4) : null;
  return {
    source: annee ? `Dorsaline · client depuis ${annee}` : 'Dorsaline',
    contrats: f.contrats.length ? f.contrats.join(' · ') : null,
    dernierDossier: f.sinistres[0] ?? f.dossiers[0] ?? f.sujets[0] ?? null,
  };
}

/** "{civilité} {nom}" when both exist. */
export function identiteFiche(f: FicheLue): string {
  const nom = f.nom ?? '';
  return f.civilite ? `${f.civilite} ${nom}`.trim() : nom;
}

/** A firm's linking code in its normal form, as pairing codes are read: 8 characters of the base-32
 * alphabet without I, L, O, U, or a 3-character prefix then 8 such characters written "PPP-XXXX-XXXX";
 * null when the text cannot be one. */
export function normaliserCodeCabinet(code: string): string | null {
  if (new TextEncoder().encode(code).length > 64) return null;
  const propre = code.replace(/[\s-]/gu, '').replace(/[a-z]/g, (x) => x.toUpperCase());
  if (!/^[\x00-\x7f]*$/.test(propre) || (propre.length !== 8 && propre.length !== 11)) return null;
  const prefixe = propre.length === 11 ? propre.slice(0, 3) : '';
  const corps = propre.slice(prefixe.length).replace(/[IL]/g, '1').replace(/O/g, '0');
  if (!/^[0-9A-HJKMNP-TV-Z]{8}$/.test(corps)) return null;
  if (!prefixe) return corps;
  if (!/^[A-Za-z0-9]{3}$/.test(prefixe)) return null;
  return `${prefixe}-${corps.slice(0, 4)}-${corps.slice(4)}`;
}

/** The cases of a GET /dossiers answer ({`dossiers`: [{`produit`, `statut`, `date`, `numero`}]}), each as
 * "{produit} · {statut}"; null when the body is not that list. */
export function lireDossiers(v: unknown): string[] | null {
  const l = objet(v)?.dossiers;
  if (!Array.isArray(l)) return null;
  return liste(l)
    .map((d) => paire(d.produit, d.statut))
    .filter((x): x is string => !!x);
}
