// A text's SHA-256 fingerprint in hexadecimal, as local keys and anonymous contact codes are written.

export async function sha256Hex(texte: string): Promise<string> {
  const octets = new TextEncoder().encode(texte);
  const empreinte = new Uint8Array(await crypto.subtle.digest('SHA-256', octets));
  return Array.from(empreinte, (o) => o.toString(16).padStart(2, '0')).join('');
}
