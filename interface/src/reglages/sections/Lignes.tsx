// The station's lines on the switch: read at opening, each switched on or off; a station declared by the firm
// is set in its console instead.
import { useEffect, useState } from 'preact/hooks';
import { Message, useCommande } from '../commun';
import { objet, texte } from './champs';
import { Avis } from '../../commun/annonces';

interface Ligne {
  etablissement: string;
  agence: string;
  cabinet: string;
  active: boolean;
}

function lireLignes(v: unknown): Ligne[] {
  return Array.isArray(v)
    ? v.map(objet).map((l) => ({ etablissement: texte(l.etablissement), agence: texte(l.agence), cabinet: texte(l.cabinet), active: l.active === true }))
    : [];
}

const texteDeclare = 'Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.';

/** The switch's texts for a line it refused to switch, which also come back when the list itself could not be
 * read; a reading tells what it is about (the user chose nothing). */
const textesLectureLignes: Record<string, string> = {
  "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.": 'Le standard ne répond pas : vos lignes n’ont pas pu être lues.',
  "Cette agence n'est pas une ligne de ce poste.": 'Le standard ne donne pas les lignes de ce poste.',
};

export function Lignes() {
  const lecture = useCommande();
  const bascule = useCommande();
  const [lignes, setLignes] = useState<Ligne[] | null>(null);
  const [declare, setDeclare] = useState(false);
  const [echecLecture, setEchecLecture] = useState<string | null>(null);
  const lire = () => {
    setEchecLecture(null);
    lecture.lancer('lignes_poste').then((r) => {
      if (r.ok) return setLignes(lireLignes(r.v));
      lecture.setRetour(null);
      if (r.erreur === texteDeclare) setDeclare(true);
      else setEchecLecture(textesLectureLignes[r.erreur] ?? r.erreur);
    });
  };
  useEffect(lire, []);
  const changer = async (l: Ligne, active: boolean) => {
    const r = await bascule.lancer('basculer_ligne_poste', { etablissement: l.etablissement, active });
    if (r.ok) setLignes(lireLignes(r.v));
    else if (r.erreur === texteDeclare) setDeclare(true);
  };
  return (
    <section class="carte-reglage" aria-label="Mes lignes">
      <h3>Mes lignes</h3>
      {declare ? (
        <p>{texteDeclare}</p>
      ) : lignes === null ? (
        echecLecture ? (
          <>
            <Avis texte={echecLecture} role="alert" classe="message-reglage rouge" />
            <button class="bouton" disabled={lecture.enCours} onClick={lire}>
              Réessayer
            </button>
          </>
        ) : (
          <p aria-busy="true">Lecture des lignes…</p>
        )
      ) : lignes.length === 0 ? (
        <p>Le standard n’indique aucune ligne pour ce poste.</p>
      ) : (
        <>
          <ul>
            {lignes.map((l) => (
              <li key={l.etablissement} class="ligne-poste">
                <label>
                  <input type="checkbox" checked={l.active} aria-label={`Recevoir les appels de ${l.agence}`} onChange={(e) => changer(l, (e.target as HTMLInputElement).checked)} />
                  <span class="texte-bascule">
                    <span class="titre-ligne">
                      {l.agence} · {l.cabinet}
                    </span>
                    <span class="aide">{l.active ? 'Reçoit les appels' : 'Ne sonne plus pour cette agence'}</span>
                  </span>
                </label>
              </li>
            ))}
          </ul>
          {lignes.every((l) => !l.active) ? (
            <Avis texte="Toutes les lignes sont coupées : ce poste ne reçoit plus aucun appel du standard." role="alert" classe="message-reglage rouge" />
          ) : null}
        </>
      )}
      <Message retour={lecture.retour} />
      {declare ? null : <Message retour={bascule.retour} />}
    </section>
  );
}
