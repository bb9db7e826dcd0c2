// What a station message lets the station do beyond replying: take it in charge, for a client's call passed
// on call the client back or send them a text (1 to 320 characters), and show an attached picture.
import { useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import type { MessageFil } from './fils';

export const longueurSmsMax = 320;

export function ActionsMessage({ m, relire }: { m: MessageFil; relire: () => void }) {
  const c = useCoquille();
  const [sms, setSms] = useState<string | null>(null);
  if (m.supprime || (!m.action && !m.transmis)) return null;
  const prendre = () =>
    c.executer('prendre_message', { id: m.id }).then((t) => {
      if (typeof t === 'string' && t) c.message(t);
      relire();
    }, () => {});
  const envoyerSms = () =>
    c.executer('sms_patient', { id: m.id, texte: sms ?? '' }).then((t) => {
      c.message(typeof t === 'string' && t ? t : 'SMS envoyé.');
      setSms(null);
    }, () => {});
  return (
    <span class="actions-message">
      {m.action && !m.action.pris ? (
        <button class="lien" onClick={prendre}>
          Je m'en occupe
        </button>
      ) : null}
      {m.transmis?.rappel ? (
        <button class="lien" onClick={() => c.executer('rappeler_patient', { id: m.id }).catch(() => {})}>
          Rappeler le patient
        </button>
      ) : null}
      {m.transmis?.sms && sms === null ? (
        <button class="lien" onClick={() => setSms('')}>
          SMS au patient
        </button>
      ) : null}
      {sms !== null ? (
        <span class="sms-patient">
          <textarea aria-label="SMS au patient" maxLength={longueurSmsMax} value={sms} onInput={(e) => setSms((e.target as HTMLTextAreaElement).value)} />
          <button class="bouton vert" disabled={!sms.trim()} onClick={envoyerSms}>
            Envoyer le SMS
          </button>
          <button class="lien" onClick={() => setSms(null)}>
            Annuler
          </button>
        </span>
      ) : null}
    </span>
  );
}

/** An attached picture, downloaded and shown in the bubble on demand. */
export function ApercuPiece({ m, piece }: { m: MessageFil; piece: MessageFil['pieces'][number] }) {
  const c = useCoquille();
  const [source, setSource] = useState<string | null>(null);
  if (!piece.mime.startsWith('image/')) return null;
  if (source) return <img class="apercu-piece" src={source} alt={piece.nom} />;
  const voir = () =>
    c.executer('lire_piece', { id: m.id, piece: piece.id }).then((r) => {
      const mime = typeof r?.mime === 'string' && r.mime.startsWith('image/') ? r.mime : piece.mime;
      if (typeof r?.donnees === 'string') setSource(`data:${mime};base64,${r.donnees}`);
    }, () => {});
  return (
    <button class="lien" aria-label={`Voir ${piece.nom}`} onClick={voir}>
      Voir
    </button>
  );
}
