// The host platform, read once from the user agent. This program's desktop case is Linux.
export type Plateforme = 'android' | 'ios' | 'linux' | 'mac' | 'windows';

export function lirePlateforme(ua: string): Plateforme {
  if (/Android/.test(ua)) return 'android';
  if (/iPhone|iPad|iPod/.test(ua)) return 'ios';
  if (/Linux/.test(ua)) return 'linux';
  if (/Macintosh|Mac OS X/.test(ua)) return 'mac';
  return 'windows';
}

export function estBureau(p: Plateforme): boolean {
  return p === 'linux' || p === 'mac' || p === 'windows';
}
