// The chime of an incoming video call, synthesised with WebAudio (no sound file ships with the page):
// two soft bell notes. Silent where the page may not play sound.

export function jouerCarillon(volume: number): void {
  try {
    const Contexte = window.AudioContext;
    if (!Contexte) return;
    const ctx = new Contexte();
    const notes: [number, number][] = [
      [659.25, 0],
      [523.25, 0.28],
    ];
    for (const [frequence, decalage] of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = frequence;
      const t = ctx.currentTime + decalage;
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(0.25 * volume, t + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.9);
      osc.connect(gain).connect(ctx.destination);
      osc.start(t);
      osc.stop(t + 1);
    }
    setTimeout(() => ctx.close().catch(() => {}), 1500);
  } catch {
    // No sound: the card still shows.
  }
}
