// The ring pattern played by "Essayer", synthesised with WebAudio from the same note tables and envelope as
// the program's ringing files (no sound file ships with the page), and the microphone level of
// "Tester mon micro" read through an analyser.
import { useEffect, useRef, useState } from 'preact/hooks';

/** The notes of a ring pattern: frequency in Hz and start in seconds; any unknown name is the chime. */
export function notesSonnerie(motif: string): [number, number][] {
  if (motif === 'douce')
    return [
      [523.25, 0],
      [659.25, 0.4],
      [783.99, 0.8],
    ];
  if (motif === 'classique') {
    const debuts = [0, 0.08, 0.16, 0.24, 0.32, 0.4, 0.48, 0.56];
    return [...debuts, ...debuts.map((d) => d + 1)].map((d, k) => [k % 2 ? 480 : 440, d]);
  }
  return [
    [659.25, 0],
    [830.61, 0.16],
    [987.77, 0.32],
    [659.25, 0.9],
    [830.61, 1.06],
    [987.77, 1.22],
  ];
}

/** The ring's gain at a volume in percent: (volume / 100)^1.6 × 0.32. */
export function gainSonnerie(volume: number): number {
  return Math.pow(Math.min(Math.max(volume, 0), 100) / 100, 1.6) * 0.32;
}

/** Plays the pattern once; each note rises in 12 ms, then decays as e^(−8 t) for 0.55 s, with its octave
 * at 0.12. Silent where the page may not play sound. */
export function jouerSonnerie(motif: string, volume: number): void {
  try {
    const Contexte = window.AudioContext;
    if (!Contexte) return;
    const ctx = new Contexte();
    const gain = gainSonnerie(volume);
    for (const [f, debut] of notesSonnerie(motif)) {
      const t = ctx.currentTime + debut;
      const enveloppe = ctx.createGain();
      enveloppe.gain.setValueAtTime(0, t);
      enveloppe.gain.linearRampToValueAtTime(gain, t + 0.012);
      enveloppe.gain.setTargetAtTime(0, t + 0.012, 1 / 8);
      enveloppe.connect(ctx.destination);
      for (const [multiple, part] of [
        [1, 1],
        [2, 0.12],
      ]) {
        const osc = ctx.createOscillator();
        const niveau = ctx.createGain();
        osc.frequency.value = f * multiple;
        niveau.gain.value = part;
        osc.connect(niveau).connect(enveloppe);
        osc.start(t);
        osc.stop(t + 0.55);
      }
    }
    setTimeout(() => ctx.close().catch(() => {}), 3500);
  } catch {
    // No sound: the choice is still saved.
  }
}

/** The microphone's level (0 to 1) while the test runs; the device is matched by its label, else the
 * default microphone. */
export function useNiveauMicro(actif: boolean, libelle: string | null): { niveau: number; erreur: string | null } {
  const [niveau, setNiveau] = useState(0);
  const [erreur, setErreur] = useState<string | null>(null);
  const image = useRef(0);
  useEffect(() => {
    if (!actif) {
      setNiveau(0);
      return;
    }
    let fini = false;
    let flux: MediaStream | null = null;
    let ctx: AudioContext | null = null;
    (async () => {
      try {
        let contrainte: MediaTrackConstraints | boolean = true;
        if (libelle && navigator.mediaDevices.enumerateDevices) {
          const appareils = await navigator.mediaDevices.enumerateDevices();
          const trouve = appareils.find((d) => d.kind === 'audioinput' && d.label === libelle);
          if (trouve) contrainte = { deviceId: { exact: trouve.deviceId } };
        }
        flux = await navigator.mediaDevices.getUserMedia({ audio: contrainte });
        if (fini) return;
        ctx = new AudioContext();
        const analyseur = ctx.createAnalyser();
        analyseur.fftSize = 1024;
        ctx.createMediaStreamSource(flux).connect(analyseur);
        const echantillons = new Float32Array(analyseur.fftSize);
        const lire = () => {
          if (fini) return;
          analyseur.getFloatTimeDomainData(echantillons);
          let somme = 0;
          for (const x of echantillons) somme += x * x;
          setNiveau(Math.min(1, Math.sqrt(somme / echantillons.length) * 3));
          image.current = requestAnimationFrame(lire);
        };
        lire();
      } catch {
        setErreur('Le micro ne s’ouvre pas : vérifiez qu’il est branché et autorisé.');
      }
    })();
    return () => {
      fini = true;
      cancelAnimationFrame(image.current);
      flux?.getTracks().forEach((t) => t.stop());
      ctx?.close().catch(() => {});
    };
  }, [actif, libelle]);
  return { niveau, erreur };
}
