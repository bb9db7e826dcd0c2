// Notes to self: texts, files and voice notes kept in the user's own conversation.
import { useEffect, useState } from 'preact/hooks';
import { Icone } from '../../contexte/Icone';
import { PorteFonction } from '../../contexte/PorteFonction';
import { useCoquille } from '../../contexte/contexte';
import { type Enregistre, Micro } from '../../discussions/Micro';
import { VocalService } from '../../discussions/BulleService';
import { tailleLisible } from '../../discussions/fils';
import { lirePiece, ouvrirPiece, type Piece } from '../../discussions/lectureService';
import { televerser } from '../../discussions/televersement';
import { fichierVocal, lireNomVocal } from '../../espace/regles';
import { base64 } from '../../pont/binaire';
import { requeteV2 } from '../../services/requetes';
import { Entete, Message, type Retour } from '../commun';
import { rouge } from './commun';

interface Note {
  id: string;
  texte: string;
  pieces: Piece[];
}

function lireNotes(v: unknown): Note[] {
  const l = (v as { messages?: unknown } | null)?.messages;
  if (!Array.isArray(l)) return [];
  return (l as Record<string, unknown>[]).flatMap((m) => {
    if (!m || typeof m.id !== 'string') return [];
    const pieces = (Array.isArray(m.pieces) ? (m.pieces as Record<string, unknown>[]) : []).flatMap((p) =>
      p && typeof p.id === 'string' && typeof p.nom === 'string'
        ? [{ id: p.id, nom: p.nom, mime: typeof p.mime === 'string' ? p.mime : '', taille: Number(p.taille) || 0, url: typeof p.url === 'string' && p.url ? p.url : null }]
        : [],
    );
    const texte = typeof m.texte === 'string' ? m.texte : '';
    return texte || pieces.length ? [{ id: m.id, texte, pieces }] : [];
  });
}

/** A voice note's length as "m:ss". */
function dureeNote(ms: number): string {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function NotesAMoi() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [notes, setNotes] = useState<Note[]>([]);
  const [texte, setTexte] = useState('');
  const [fichiers, setFichiers] = useState<File[]>([]);
  const [envoi, setEnvoi] = useState(false);
  const [retour, setRetour] = useState<Retour | null>(null);
  const lire = () =>
    requeteV2(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/conversation/messages`, { requete: [['id', 'notes']], fonction: 'notesAMoi' }).then((r) => {
      if (r.etat === 'ok') setNotes(lireNotes(r.v));
    });
  useEffect(() => {
    lire();
  }, [base]);

  /** Files are uploaded into the notes thread first; the note names them. */
  const enregistrer = async (t: string, pieces: { nom: string; contenu: Blob }[]): Promise<boolean> => {
    setEnvoi(true);
    try {
      const televersements: string[] = [];
      for (const p of pieces) {
        const r = await televerser(c.executerSilencieux, c.capacites, c.transport, 'notes', p.nom, await base64(p.contenu), c.transport);
        if (!r.ok) {
          setRetour(rouge(r.message));
          return false;
        }
        televersements.push(r.id);
      }
      const corps: Record<string, unknown> = { id: 'notes', espace: c.transport, texte: t };
      if (televersements.length) corps.televersements = televersements;
      const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/conversation/envoyer`, { corps, fonction: 'notesAMoi' });
      if (r.etat !== 'ok') {
        setRetour(rouge(r.etat === 'indisponible' ? "La demande n'a pas abouti." : r.message));
        return false;
      }
      setRetour(null);
      await lire();
      return true;
    } finally {
      setEnvoi(false);
    }
  };
  const vocal = async (e: Enregistre) => {
    const v = fichierVocal(e.dureeMs, e.niveaux, e.blob.type);
    await enregistrer('', [{ nom: v.nom, contenu: e.blob }]);
  };

  return (
    <PorteFonction fonction="notesAMoi" quoi="Le fil des notes à moi-même" accord="ms" titre="Notes à moi-même">
      <div class="reglages notes-a-moi">
        <Entete titre="Notes à moi-même" />
        <p class="aide">Visible par vous seule, sur vos appareils</p>
        <ul>
          {notes.map((n) => (
            <li key={n.id} class="bulle-note">
              {n.texte ? <p>{n.texte}</p> : null}
              {/* Played and opened as in the other threads; a file the service gives no address for is named only. */}
              {n.pieces.map((p) => {
                const v = lireNomVocal(p.nom);
                if (p.url && v) return <VocalService key={p.id} piece={p} vocal={v} lire={(x) => lirePiece(c, x)} />;
                if (p.url)
                  return (
                    <button key={p.id} type="button" class="lien piece" onClick={() => void ouvrirPiece(c, p)}>
                      {`${p.nom} · ${tailleLisible(p.taille)}`}
                    </button>
                  );
                return (
                  <p key={p.id} class="detail-ligne">
                    {v ? `Note vocale · ${dureeNote(v.dureeMs)}` : p.nom}
                  </p>
                );
              })}
            </li>
          ))}
        </ul>
        <form
          class="formulaire-reglage"
          onSubmit={async (e) => {
            e.preventDefault();
            if (envoi || (!texte.trim() && !fichiers.length)) return;
            if (await enregistrer(texte, fichiers.map((f) => ({ nom: f.name, contenu: f })))) {
              setTexte('');
              setFichiers([]);
            }
          }}
        >
          <label class="champ-reglage">
            <span class="libelle">Note</span>
            <textarea rows={3} value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
          </label>
          {fichiers.length ? <p class="detail-ligne">{fichiers.map((f) => f.name).join(', ')}</p> : null}
          <div class="rangee">
            <label class="bouton">
              <Icone nom="joindre" />
              Joindre
              <input
                type="file"
                multiple
                class="lecteur-ecran"
                aria-label="Joindre des fichiers"
                onChange={(e) => {
                  const l = (e.target as HTMLInputElement).files;
                  setFichiers(l ? [...fichiers, ...Array.from(l)] : fichiers);
                  (e.target as HTMLInputElement).value = '';
                }}
              />
            </label>
            <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={vocal} libelle="Note vocale" />
            <button type="submit" class="bouton principal" disabled={envoi}>
              Enregistrer la note
            </button>
          </div>
          <Message retour={retour} />
        </form>
        <p class="aide">Rien n'est partagé avec le cabinet</p>
      </div>
    </PorteFonction>
  );
}
