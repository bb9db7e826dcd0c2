// Mobile numbers as the screens take them: the dialling codes offered beside a mobile field, a typed number
// in international form, whether it may receive the SMS code, and its grouped display.

/** The dialling codes offered beside the mobile field. */
export const pays = [
  { nom: 'France', indicatif: '+33' },
  { nom: 'La Réunion', indicatif: '+262' },
  { nom: 'Mayotte', indicatif: '+262' },
  { nom: 'Guadeloupe', indicatif: '+590' },
  { nom: 'Martinique', indicatif: '+596' },
  { nom: 'Guyane', indicatif: '+594' },
  { nom: 'Belgique', indicatif: '+32' },
  { nom: 'Suisse', indicatif: '+41' },
  { nom: 'Maurice', indicatif: '+230' },
] as const;

const international = /^\+[1-9]\d{7,14}$/;

/** Overseas national prefixes and their dialling code; any other national number is French. */
const prefixesOutreMer: [string[], string][] = [
  [['0639', '0269', '0262', '0263', '0692', '0693'], '+262'],
  [['0590', '0690', '0691'], '+590'],
  [['0596', '0696', '0697'], '+596'],
  [['0594', '0694'], '+594'],
];

/** A typed mobile number in international form, or null. `indicatif` is the chosen dialling code; with
 * France (the default) the national prefix decides between France and the overseas departments. */
export function normaliserMobile(texte: string, indicatif = '+33'): string | null {
  let n = texte.replace(/[\s.()/-]/g, '');
  if (n.startsWith('00')) n = `+${n.slice(2)}`;
  if (n.startsWith('+')) return international.test(n) ? n : null;
  if (!/^\d+$/.test(n)) return null;
  if (n.length === 9 && !n.startsWith('0')) n = `0${n}`;
  if (n.length !== 10 || !n.startsWith('0')) return null;
  let code = indicatif;
  if (indicatif === '+33') {
    code = '+33';
    for (const [prefixes, c] of prefixesOutreMer) if (prefixes.some((p) => n.startsWith(p))) code = c;
  }
  const r = `${code}${n.slice(1)}`;
  return international.test(r) ? r : null;
}

const mobilesOutreMer: Record<string, string[]> = { '+262': ['639', '692', '693'], '+590': ['690', '691'], '+596': ['696', '697'], '+594': ['694'] };

const indicatifsFrancais = ['+33', '+262', '+590', '+596', '+594'];

/** Whether an international number may receive the SMS code: a French or overseas mobile, or any valid
 * number of another country. */
export function mobileAccepte(numero: string): boolean {
  if (!international.test(numero)) return false;
  if (/^\+33[67]\d{8}$/.test(numero)) return true;
  for (const [code, prefixes] of Object.entries(mobilesOutreMer))
    if (numero.startsWith(code)) return prefixes.some((p) => numero.startsWith(`${code}${p}`)) && numero.length === code.length + 9;
  return !indicatifsFrancais.some((c) => numero.startsWith(c));
}

/** A number shown grouped: overseas ones as "0692 12 34 56", French ones by pairs, others unchanged. */
export function grouperNumero(numero: string): string {
  for (const code of ['+262', '+590', '+596', '+594'])
    if (numero.startsWith(code) && numero.length === code.length + 9) {
      const n = `0${numero.slice(code.length)}`;
      return `${n.slice(0, 4)} ${n.slice(4, 6)} ${n.slice(6, 8)} ${n.slice(8)}`;
    }
  if (/^\+33\d{9}$/.test(numero)) return `0${numero.slice(3)}`.replace(/(\d{2})(?=\d)/g, '$1 ');
  return numero;
}
