// A message text shown with its markup: each style becomes its element (strong, em, s, code, blockquote,
// ul), every character of the text stays text, so nothing in a message is ever read as HTML. `lien` draws
// the web addresses of plain stretches when the thread lets them open.
import { Fragment, type ComponentChildren } from 'preact';
import * as M from './miseEnForme';
import './composeur-riche.css';

const adresse = /https?:\/\/[^\s<>"]+/giu;

function avecLiens(t: string, lien?: (url: string) => ComponentChildren): ComponentChildren {
  if (!lien) return t;
  const r: ComponentChildren[] = [];
  let dernier = 0;
  for (const m of t.matchAll(adresse)) {
    if (m.index > dernier) r.push(t.slice(dernier, m.index));
    r.push(lien(m[0]));
    dernier = m.index + m[0].length;
  }
  if (dernier < t.length) r.push(t.slice(dernier));
  return r;
}

function Ligne({ noeuds, lien }: { noeuds: M.Noeud[]; lien?: (url: string) => ComponentChildren }) {
  return (
    <>
      {noeuds.map((n) => {
        if (typeof n === 'string') return avecLiens(n, lien);
        if (n.style === 'code') return <code>{n.texte}</code>;
        const dedans = <Ligne noeuds={n.enfants} lien={lien} />;
        return n.style === 'gras' ? <strong>{dedans}</strong> : n.style === 'italique' ? <em>{dedans}</em> : <s>{dedans}</s>;
      })}
    </>
  );
}

function Lignes({ lignes, lien }: { lignes: M.Noeud[][]; lien?: (url: string) => ComponentChildren }) {
  return (
    <>
      {lignes.map((l, i) => (
        <Fragment key={i}>
          {i ? '\n' : null}
          <Ligne noeuds={l} lien={lien} />
        </Fragment>
      ))}
    </>
  );
}

export function TexteMisEnForme({ texte, lien }: { texte: string; lien?: (url: string) => ComponentChildren }) {
  return (
    <div class="texte-mis-en-forme">
      {M.lireTexte(texte).map((b, i) =>
        b.genre === 'citation' ? (
          <blockquote key={i} class="texte-bulle citation-bulle">
            <Lignes lignes={b.lignes} lien={lien} />
          </blockquote>
        ) : b.genre === 'liste' ? (
          <ul key={i} class="liste-bulle">
            {b.lignes.map((l, j) => (
              <li key={j}>
                <Ligne noeuds={l} lien={lien} />
              </li>
            ))}
          </ul>
        ) : (
          <p key={i} class="texte-bulle">
            <Lignes lignes={b.lignes} lien={lien} />
          </p>
        ),
      )}
    </div>
  );
}
