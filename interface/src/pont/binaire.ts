// Files cross the bridge as base64 text: a chosen file or a recording is read into it before a command,
// and a file read back through a command is turned into bytes for a Blob.

/** The base64 content of a file or recording, without its data-URL prefix. */
export function base64(b: Blob): Promise<string> {
  return new Promise((resoudre, rejeter) => {
    const r = new FileReader();
    r.onload = () => resoudre(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => rejeter(r.error);
    r.readAsDataURL(b);
  });
}

/** The bytes of a base64 text. */
export function octets(b64: string): Uint8Array<ArrayBuffer> {
  const s = atob(b64);
  const o = new Uint8Array(new ArrayBuffer(s.length));
  for (let i = 0; i < s.length; i++) o[i] = s.charCodeAt(i);
  return o;
}

/** Hands a file to the window's download: saved in the download folder under the names and rules of a saved attachment. */
export function telecharger(url: string, nom: string): void {
  const lien = document.createElement('a');
  lien.href = url;
  lien.download = nom;
  lien.click();
}
