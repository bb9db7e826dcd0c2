// Recording a voice message for a station thread: held on the microphone button (a quick tap keeps the
// recording going until "Envoyer"), sliding left cancels, a recording released too soon is not sent. By
// keyboard (or any press that is not a pointer's), Enter or Space starts it as a tap does, with the keyboard
// on "Envoyer le vocal", whose Enter or Space stops and sends it; the keyboard then goes back to the text of
// the composer the button sits in.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { fileAutorisations } from '../contexte/autorisations';
import * as F from './fils';
import { Icone } from '../contexte/Icone';
import { base64 } from '../pont/binaire';

interface Enregistrement {
  recorder: MediaRecorder;
  flux: MediaStream;
  contexte: AudioContext;
  morceaux: Blob[];
  niveaux: number[];
  debut: number;
  minuteur: ReturnType<typeof setInterval>;
}

const tapeRapideMs = 300;

/** A finished recording, for threads that send voice notes their own way. */
export interface Enregistre {
  blob: Blob;
  dureeMs: number;
  niveaux: number[];
}

export function Micro({
  destinataire,
  envoye,
  envoyerEnregistrement,
  libelle = 'Enregistrer un message vocal',
}: {
  destinataire: F.Destinataire | null;
  envoye: () => void;
  envoyerEnregistrement?: (r: Enregistre) => Promise<void>;
  /** The button's name where the recording is not a message (a note to self). */
  libelle?: string;
}) {
  const c = useCoquille();
  const [etat, setEtat] = useState<'repos' | 'tenu' | 'verrouille'>('repos');
  const en = useRef<Enregistrement | null>(null);
  // Whether the microphone is really recording (it starts after the permission card and the device).
  const [enCours, setEnCours] = useState(false);
  const depart = useRef<{ x: number; t: number } | null>(null);
  // Set from the press until the microphone records or fails (the permission card and the device sit between).
  const attente = useRef(false);
  // A pointer pressed the button: its click is the end of that press, not a press of its own.
  const parPointeur = useRef(false);
  // Started by keyboard: the keyboard follows the recording's controls.
  const [auClavier, setAuClavier] = useState(false);
  // Where the keyboard goes once the recording's controls give way to the button again: back to the button
  // ("Annuler", a refused permission), or to the composer's text (sent).
  const apres = useRef<'bouton' | 'composeur' | null>(null);
  const bouton = useRef<HTMLButtonElement>(null);
  const envoi = useRef<HTMLButtonElement>(null);
  // The composer the button sits in, kept while its recording's controls replace it.
  const composeur = useRef<HTMLFormElement | null>(null);
  useEffect(() => {
    if (etat === 'verrouille') {
      // Unless the permission card took it meanwhile: it gives it back here once answered.
      if (auClavier && !document.querySelector('.carte-autorisation')?.contains(document.activeElement)) envoi.current?.focus();
      return;
    }
    if (etat !== 'repos') return;
    const vers = apres.current ?? (auClavier ? 'bouton' : null);
    apres.current = null;
    setAuClavier(false);
    const champ = composeur.current?.querySelector<HTMLElement>('textarea, input:not([type="file"]):not([type="hidden"])');
    if (vers === 'composeur' && champ) champ.focus();
    else if (vers) bouton.current?.focus();
  }, [auClavier, etat]);
  const arreter = (): Promise<Enregistre | null> => {
    const e = en.current;
    en.current = null;
    setEtat('repos');
    setEnCours(false);
    if (!e) return Promise.resolve(null);
    clearInterval(e.minuteur);
    return new Promise((resoudre) => {
      e.recorder.onstop = () => {
        e.flux.getTracks().forEach((t) => t.stop());
        e.contexte.close().catch(() => {});
        resoudre({ blob: new Blob(e.morceaux, { type: e.recorder.mimeType || 'audio/webm' }), dureeMs: Date.now() - e.debut, niveaux: e.niveaux });
      };
      e.recorder.stop();
    });
  };

  const demarrer = async () => {
    if (!destinataire && !envoyerEnregistrement) return c.message('Les vocaux ne partent pas encore dans ce fil.');
    attente.current = true;
    try {
      if ((await fileAutorisations().demander('micro', false, () => {})) !== 'fait') return setEtat('repos');
      const flux = await navigator.mediaDevices.getUserMedia({ audio: true });
      const contexte = new AudioContext();
      const analyse = contexte.createAnalyser();
      contexte.createMediaStreamSource(flux).connect(analyse);
      const donnees = new Uint8Array(analyse.fftSize);
      const recorder = new MediaRecorder(flux);
      const e: Enregistrement = { recorder, flux, contexte, morceaux: [], niveaux: [], debut: Date.now(), minuteur: 0 as unknown as ReturnType<typeof setInterval> };
      recorder.ondataavailable = (ev) => ev.data.size && e.morceaux.push(ev.data);
      e.minuteur = setInterval(() => {
        analyse.getByteTimeDomainData(donnees);
        let max = 0;
        for (const v of donnees) max = Math.max(max, Math.abs(v - 128) / 128);
        e.niveaux.push(max);
      }, 100);
      recorder.start();
      en.current = e;
      setEnCours(true);
      setEtat((x) => (x === 'repos' ? 'tenu' : x));
    } catch {
      c.message("Le micro n'a pas démarré.", 'rouge');
      setEtat('repos');
    } finally {
      attente.current = false;
    }
  };

  const envoyer = async () => {
    apres.current = 'composeur';
    const r = await arreter();
    if (!r || (!destinataire && !envoyerEnregistrement)) return;
    if (r.dureeMs < F.vocalMinimumMs) return c.message('Message trop court : maintenez le micro un peu plus longtemps.');
    if (envoyerEnregistrement) return envoyerEnregistrement(r);
    try {
      await c.executer('envoyer_vocal', {
        destinataire,
        audio: await base64(r.blob),
        dureeMs: Math.round(r.dureeMs),
        ondes: F.ondesVocal(r.niveaux),
        idClient: F.idClient(),
        organisation: null,
        reponseA: null,
      });
      envoye();
    } catch {
      // The runner showed the returned text.
    }
  };

  if (etat === 'verrouille')
    return (
      <span class="micro-verrouille" role="group" aria-label={enCours ? 'Enregistrement en cours' : 'Enregistrement'}>
        <button
          type="button"
          class="lien"
          onClick={() => {
            apres.current = 'bouton';
            void arreter();
          }}
        >
          Annuler
        </button>
        <button type="button" class="bouton vert" ref={envoi} onClick={envoyer}>
          Envoyer le vocal
        </button>
      </span>
    );
  return (
    <button
      type="button"
      class={`rond ${etat === 'tenu' ? 'rouge' : ''}`}
      aria-label={libelle}
      ref={bouton}
      onClick={(e) => {
        if (parPointeur.current) {
          parPointeur.current = false;
          return;
        }
        // Enter, Space, or a screen reader's press: recording until "Envoyer le vocal", as after a tap.
        if (!destinataire && !envoyerEnregistrement) return void demarrer();
        composeur.current = e.currentTarget.closest('form');
        setAuClavier(true);
        setEtat('verrouille');
        void demarrer();
      }}
      onPointerDown={(e) => {
        parPointeur.current = true;
        composeur.current = e.currentTarget.closest('form');
        // Event times, not handler times: a busy page must not turn a tap into a hold.
        depart.current = { x: e.clientX, t: e.timeStamp };
        // The release comes back here even when the permission card opened over the button meanwhile (the
        // narrow window's card covers it): without it the recording would run with nothing to stop it.
        e.currentTarget.setPointerCapture?.(e.pointerId);
        void demarrer();
      }}
      onPointerMove={(e) => {
        if (depart.current && etat === 'tenu' && e.clientX - depart.current.x < -80) {
          depart.current = null;
          void arreter();
        }
      }}
      onPointerUp={(e) => {
        const d = depart.current;
        depart.current = null;
        if (!d) return;
        // Released before the microphone started (the permission card took the press): keep recording until
        // "Envoyer", as for a tap, rather than leave it running with nothing to stop it.
        if (e.timeStamp - d.t < tapeRapideMs || (attente.current && !en.current)) setEtat('verrouille');
        else void envoyer();
      }}
    >
      <Icone nom="micro" />
    </button>
  );
}
