import { describe, expect, test } from 'vitest';
import { preuvesCompletes, texteMessagesJoints } from '../src/contacts/regles';

describe('messages joined to a report', () => {
  test('the count line', () => {
    expect([0, 1, 3].map(texteMessagesJoints)).toEqual(['Aucun message joint', "1 message, avec sa preuve d'origine", "3 messages, avec sa preuve d'origine"]);
  });

  test('every ticked message needs its proof, in the order ticked, once each', () => {
    const p = (idClient: string) => ({ idClient, signature: `s-${idClient}` });
    expect(preuvesCompletes(['b', 'a', 'b'], [p('a'), p('b')])).toEqual([p('b'), p('a')]);
    // Three ticked, one of them the user's own: two proofs come back and the report is refused.
    expect(preuvesCompletes(['a', 'b', 'moi'], [p('a'), p('b')])).toBeNull();
    expect(preuvesCompletes(['a'], 'pas une liste')).toBeNull();
  });
});
