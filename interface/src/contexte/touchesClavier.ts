// The page's shortcuts read from the character a key types, as the keyboard's layout gives it, so that a key
// labelled M is Alt+M on every layout. Digits are the exception: the main row types them only with Shift on
// some layouts (AZERTY gives "&", "é"… unshifted), so a digit is also read from the key's place on that row.

/** The digit 1 to 9 of a shortcut: the character typed, else the place on the main row; null for any other key. */
export function chiffreRaccourci(e: Pick<KeyboardEvent, 'key' | 'code'>): number | null {
  if (/^[1-9]$/.test(e.key)) return Number(e.key);
  const place = /^Digit([1-9])$/.exec(e.code);
  return place ? Number(place[1]) : null;
}

/** Whether the key typed the letter `lettre` (in either case), whatever its place on the keyboard. */
export function lettreTapee(e: Pick<KeyboardEvent, 'key'>, lettre: string): boolean {
  return e.key.toLowerCase() === lettre;
}
