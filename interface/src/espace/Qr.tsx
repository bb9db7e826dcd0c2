// QR codes of the personal space: drawn here at error-correction level M with square modules and no
// smoothing, and read with the platform's barcode detector on the rear camera, tried every 250 ms once
// the camera permission card has been passed.
import qrcode from 'qrcode-generator';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ErreurEtat } from '../commun/champs';
import { fileAutorisations } from '../contexte/autorisations';

/** The dark modules of the symbol for `texte`, or null when the text is too long for a QR code. */
export function modulesQr(texte: string): boolean[][] | null {
  try {
    const q = qrcode(0, 'M');
    q.addData(texte, 'Byte');
    q.make();
    const n = q.getModuleCount();
    return Array.from({ length: n }, (_, l) => Array.from({ length: n }, (_, c) => q.isDark(l, c)));
  } catch {
    return null;
  }
}

const marge = 4;

export function CodeQr({ texte, libelle, module = 6 }: { texte: string | null; libelle: string; module?: number }) {
  if (texte === null)
    return (
      <div class="qr qr-attente" role="img" aria-label={libelle} aria-busy="true">
        <span class="detail-ligne">…</span>
      </div>
    );
  const m = modulesQr(texte);
  if (!m) return <ErreurEtat texte="Ce texte est trop long pour un code QR." role={null} />;
  const n = m.length + 2 * marge;
  let d = '';
  m.forEach((ligne, y) => ligne.forEach((noir, x) => noir && (d += `M${x + marge} ${y + marge}h1v1h-1z`)));
  return (
    <svg class="qr" role="img" aria-label={libelle} viewBox={`0 0 ${n} ${n}`} width={n * module} height={n * module} shape-rendering="crispEdges">
      <rect width={n} height={n} fill="#fff" />
      <path d={d} fill="#000" />
    </svg>
  );
}

interface Detecteur {
  detect(source: CanvasImageSource): Promise<{ rawValue: string }[]>;
}
type FabriqueDetecteur = { new (o: { formats: string[] }): Detecteur; getSupportedFormats?: () => Promise<string[]> };

function fabriqueDetecteur(): FabriqueDetecteur | null {
  const f = (globalThis as unknown as { BarcodeDetector?: FabriqueDetecteur }).BarcodeDetector;
  return typeof f === 'function' && !!navigator.mediaDevices?.getUserMedia ? f : null;
}

/** Whether this device can read QR codes with its camera. */
export function usePeutLireQr(): boolean {
  const [oui, setOui] = useState(false);
  useEffect(() => {
    const f = fabriqueDetecteur();
    if (!f) return;
    let actif = true;
    Promise.resolve(f.getSupportedFormats ? f.getSupportedFormats() : ['qr_code']).then(
      (formats) => actif && setOui(formats.includes('qr_code')),
      () => {},
    );
    return () => {
      actif = false;
    };
  }, []);
  return oui;
}

/** The camera view that reads one QR code; `lu` gets its text once. */
export function LecteurQr({ lu, annuler }: { lu: (texte: string) => void; annuler: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [etat, setEtat] = useState<'ouverture' | 'vise' | 'refus'>('ouverture');
  useEffect(() => {
    let flux: MediaStream | null = null;
    let minuteur: ReturnType<typeof setInterval> | null = null;
    let fini = false;
    const f = fabriqueDetecteur();
    void fileAutorisations()
      .demander('camera', false, () => {})
      .then(async (r) => {
        if (fini) return;
        if (r !== 'fait' || !f) return setEtat('refus');
        try {
          flux = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
          if (fini) return flux.getTracks().forEach((t) => t.stop());
          const v = video.current!;
          v.srcObject = flux;
          await v.play().catch(() => {});
          setEtat('vise');
          const detecteur = new f({ formats: ['qr_code'] });
          minuteur = setInterval(() => {
            detecteur.detect(v).then(
              (codes) => {
                const t = codes.find((x) => typeof x.rawValue === 'string')?.rawValue;
                if (t !== undefined && !fini) {
                  fini = true;
                  lu(t);
                }
              },
              () => {},
            );
          }, 250);
        } catch {
          setEtat('refus');
        }
      });
    return () => {
      fini = true;
      if (minuteur) clearInterval(minuteur);
      flux?.getTracks().forEach((t) => t.stop());
    };
  }, []);
  return (
    <div class="lecteur-qr">
      {etat === 'refus' ? (
        <ErreurEtat texte="La caméra n'est pas autorisée pour Tarvenn." />
      ) : (
        <video ref={video} muted playsInline aria-label={etat === 'vise' ? 'Caméra : visez le code QR' : 'Ouverture de la caméra'} />
      )}
      <button class="lien" onClick={annuler}>
        Annuler
      </button>
    </div>
  );
}
