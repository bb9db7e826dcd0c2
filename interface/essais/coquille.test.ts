import { describe, expect, test } from 'vitest';
import {
  delaiProchaineVerification,
  proprietaireDrapeaux,
  texteConfortNonSynchronise,
  textePeripheriquesManquants,
  themeEffectif,
} from '../src/coquille/bandeaux';
import { traiterLien, utiliserLienGarde } from '../src/coquille/liens';
import { clesAnciennes, cleDrapeau, drapeauVu, effacerDrapeaux, marquerDrapeau, type Stockage } from '../src/contexte/drapeaux';
import * as N from '../src/contexte/navigation';
import { oublierAppelsPartis } from '../src/appels/effetsAppels';
import { lirePlateforme } from '../src/contexte/plateforme';
import { ajouterFichiersMisDeCote, lireFichiersMisDeCote, texteFichierMisDeCote } from '../src/coquille/FichiersMisDeCote';
import { borner, longueurMaxEntree } from '../src/pont/journal';
import { annoncesLignes, lignesConfigurees, statutLigne, type EtatsLignes } from '../src/coquille/ligne';
import { texteNonDisponible } from '../src/contexte/PorteFonction';
import { choixPorte, espaceInitial, listerEspaces, transportEspace } from '../src/coquille/espaces';
import { apresPremiereLecture, apresReconnexionSms, lireReglagesAppareil, texteAttente, texteEssais, verrouillerAuRetour } from '../src/contexte/verrou';

class Memoire implements Stockage {
  m = new Map<string, string>();
  echoue = false;
  getItem(k: string) {
    if (this.echoue) throw new Error('stockage');
    return this.m.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.m.set(k, v);
  }
  removeItem(k: string) {
    this.m.delete(k);
  }
  get length() {
    return this.m.size;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
}

const sel = '0123456789abcdef0123456789abcdef';

describe('seen flags', () => {
  test('keys from the salted hash', async () => {
    expect(await cleDrapeau(sel, 'etoile.filante', 'linux', 'astuce:appels')).toBe(
      'tarvenn.v2.ouverture.04021f107c2858468c2f7bb8c1cf77f4.linux.astuce:appels',
    );
    expect(await cleDrapeau(sel, 'appareil', 'linux', 'parcours')).toBe('tarvenn.v2.ouverture.058e9ecbba5cf21d28b1989ec9ec37a3.linux.parcours');
    expect(await clesAnciennes('etoile.filante', 'linux', 'x')).toContain('tarvenn.v2.ouverture.b8e444a68835db6d.linux.x');
    expect(await clesAnciennes('poste:204', 'linux', 'x')).toContain('tarvenn.v2.ouverture.poste%3A204.linux.x');
  });

  test.each([
    ['tarvenn.v2.ouverture.b8e444a68835db6d.linux.astuce:menu', 'etoile.filante'],
    ['tarvenn.v2.ouverture.poste%3A204.linux.astuce:menu', 'poste:204'],
  ])('an older key %s is found, moved, and removed', async (ancienne, proprietaire) => {
    const s = new Memoire();
    s.setItem('tarvenn.v2.sel-ouverture', sel);
    s.setItem(ancienne, '1');
    expect(await drapeauVu(s, proprietaire, 'linux', 'astuce:menu')).toBe(true);
    expect(s.getItem(ancienne)).toBeNull();
    expect(s.getItem(await cleDrapeau(sel, proprietaire, 'linux', 'astuce:menu'))).toBe('1');
  });

  test('no owner or a storage error reads as seen; a malformed salt is replaced; erasing removes all', async () => {
    const s = new Memoire();
    expect(await drapeauVu(s, null, 'linux', 'x')).toBe(true);
    s.setItem('tarvenn.v2.sel-ouverture', 'court');
    expect(await drapeauVu(s, 'moi', 'linux', 'x')).toBe(false);
    expect(s.getItem('tarvenn.v2.sel-ouverture')).toMatch(/^[0-9a-f]{32}$/);
    await marquerDrapeau(s, 'moi', 'linux', 'x');
    expect(await drapeauVu(s, 'moi', 'linux', 'x')).toBe(true);
    s.setItem('autre', 'garde');
    effacerDrapeaux(s);
    expect([...s.m.keys()]).toEqual(['autre']);
    s.echoue = true;
    expect(await drapeauVu(s, 'moi', 'linux', 'y')).toBe(true);
  });
});

describe('navigation', () => {
  const ecran = (cle: string): N.Ecran => ({ cle, rendu: () => null });

  test('a screen already in the stack moves to the top; pushing elsewhere selects that tab and closes the sheet', () => {
    let e = N.navInitiale();
    e = { ...e, feuille: ecran('f') };
    e = N.pousser(e, ecran('a'));
    e = N.pousser(e, ecran('b'));
    e = N.pousser(e, ecran('a'));
    expect(e.piles.discussions.map((x) => x.cle)).toEqual(['b', 'a']);
    expect(e.feuille).toBeNull();
    e = N.pousser(e, ecran('reglages'), 'menu');
    expect(e.onglet).toBe('menu');
  });

  test('choosing the current tab empties its stack on the mobile layout only', () => {
    const e = N.pousser(N.navInitiale(), ecran('a'));
    expect(N.choisirOnglet(e, 'discussions', false).piles.discussions).toHaveLength(1);
    expect(N.choisirOnglet(e, 'discussions', true).piles.discussions).toHaveLength(0);
  });

  test('back: sheet, then panel, then the stack', () => {
    let e: N.EtatNav = { ...N.pousser(N.navInitiale(), ecran("a")), feuille: ecran("f"), panneau: ecran("p") };
    e = N.retourHote(e);
    expect(e.feuille).toBeNull();
    e = N.retourHote(e);
    expect(e.panneau).toBeNull();
    e = N.retourHote(e);
    expect(e.piles.discussions).toHaveLength(0);
  });

  test('the screens of a call that is gone leave every stack, the sheet and the panel; others stay', () => {
    const piles = N.pousser(N.pousser(N.pousser(N.navInitiale(), ecran('fil:x')), ecran('appel:a1')), ecran('transferer:a2'), 'appels');
    const e: N.EtatNav = { ...piles, feuille: ecran('dtmf:a1'), panneau: ecran('discussion-appel:a2') };
    const vivants = new Set(['discussion-appel:a2', 'transferer:a2']);
    const apres = N.garderEcransAppels(e, vivants);
    expect([apres.piles.discussions.map((x) => x.cle), apres.piles.appels.map((x) => x.cle), apres.feuille, apres.panneau?.cle]).toEqual([['fil:x'], ['transferer:a2'], null, 'discussion-appel:a2']);
    // Nothing left: the same state, so the shell does not draw again.
    expect(N.garderEcransAppels(apres, vivants)).toBe(apres);
  });

  test.each([
    ['Cabinet A · B · C', 'Cabinet A +2'],
    ['Cabinet A', 'Cabinet A'],
  ])('firm name %s', (n, attendu) => expect(N.nomCabinetCourt(n)).toBe(attendu));

  test.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['Mozilla/5.0 (Linux; Android 14)', 'android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'mac'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'ios'],
    ['Mozilla/5.0 (Windows NT 10.0)', 'windows'],
  ])('platform of %s', (ua, p) => expect(lirePlateforme(ua)).toBe(p));
});


describe('banners and schedules', () => {
  test.each([
    [['micro'], 'Périphérique introuvable : le micro choisi n’est plus branché. Le son passe par la sortie par défaut ; choisissez une sortie dans Paramètres › Audio et appels.'],
    [['sonnerie', 'micro'], 'Périphérique introuvable : le micro et la sortie de la sonnerie choisis n’est plus branché. Le son passe par la sortie par défaut ; choisissez une sortie dans Paramètres › Audio et appels.'],
    [['micro', 'hautParleur', 'sonnerie'], 'Périphérique introuvable : le micro, le haut-parleur et la sortie de la sonnerie choisis n’est plus branché. Le son passe par la sortie par défaut ; choisissez une sortie dans Paramètres › Audio et appels.'],
    [[], null],
    [null, null],
  ])('missing devices %j', (m, attendu) => expect(textePeripheriquesManquants(m)).toBe(attendu));

  test.each([
    [{ synchronise: false, detail: 'Le standard a répondu 503.' }, false,
      'Le standard n’a pas encore pris la reprise de vos appels : il peut encore les retenir (« Ne pas déranger »). Le standard a répondu 503. Nouvel envoi automatique en cours.'],
    [{ synchronise: false, detail: 'Le standard a répondu 503.' }, true,
      'Le standard n’a pas encore pris « Ne pas déranger » : vos appels peuvent encore sonner. Le standard a répondu 503. Nouvel envoi automatique en cours.'],
    [{ synchronise: false, detail: null }, false, null],
    [{ synchronise: true, detail: null }, true, null],
    [null, false, null],
  ])('comfort settings the switch does not hold %j', (confort, npd, attendu) =>
    expect(texteConfortNonSynchronise(confort, npd)).toBe(attendu));

  test('update checks back off after failures', () => {
    expect([1, 2, 3, 4, 5, 6, 7].map((n) => delaiProchaineVerification(n) / 1000)).toEqual([60, 120, 240, 480, 960, 1800, 1800]);
    expect(delaiProchaineVerification(0)).toBe(3_600_000);
  });

  test('owner and theme', () => {
    expect(proprietaireDrapeaux('etoile.filante', '+33612345678', '204')).toBe('etoile.filante');
    expect(proprietaireDrapeaux(null, null, '204')).toBe('poste:204');
    expect(proprietaireDrapeaux(null, null, null)).toBeNull();
    expect(themeEffectif('sombre', 'clair', false)).toBe('sombre');
    expect(themeEffectif(null, 'clair', true)).toBe('clair');
    expect(themeEffectif(null, 'systeme', true)).toBe('sombre');
  });
});

describe('group links', () => {
  const invoquer = (statut: number, corps: unknown) => (async () => ({ statut, corps })) as never;
  const session = { cles: new Map<string, string>(), setItem(k: string, v: string) { this.cles.set(k, v); } };

  test.each([
    [{ genre: 'invitation', jeton: 'a b' }, true, 200, {}, { genre: 'navigateur', url: 'https://tarvenn.example/invitation?jeton=a%20b' }],
    [{ genre: 'message', jeton: 'm' }, false, 200, {}, { genre: 'discussions', inscription: true }],
    [{ genre: 'groupe', jeton: 'g' }, true, 200, { statut: 'actif', conversationId: 'c9' }, { genre: 'message', texte: 'Vous avez rejoint le groupe.', fil: 'ouvert:c9' }],
    [{ genre: 'groupe', jeton: 'g' }, true, 200, { statut: 'attente' }, { genre: 'message', texte: "Demande envoyée : un administrateur du groupe doit l'accepter." }],
    [{ genre: 'groupe', jeton: 'g' }, true, 410, {}, { genre: 'message', texte: "Ce lien d'invitation n'est plus valable." }],
    [{ genre: 'groupe', jeton: 'g' }, true, 502, {}, { genre: 'message', texte: 'Le service ne répond pas. Réessayez.' }],
    [{ genre: 'groupe', jeton: '' }, true, 200, {}, null],
  ])('%j (session %s)', async (lien, ouverte, statut, corps, attendu) => {
    expect(await traiterLien(invoquer(statut, corps), lien, ouverte, session)).toEqual(attendu);
  });

  test('a group link without a session keeps its token for the sign-in', async () => {
    expect(await traiterLien(invoquer(200, {}), { genre: 'groupe', jeton: 'g7' }, false, session)).toEqual({ genre: 'inscription' });
    expect(session.cles.get('tarvenn.v2.lienGroupe')).toBe('g7');
  });

  test('when the session opens, the kept token is used once and removed', async () => {
    const s = new Memoire();
    const envois: unknown[] = [];
    const invoquerSuivi = (async (_n: string, a: unknown) => {
      envois.push(a);
      return { statut: 200, corps: { statut: 'actif', conversationId: 'c3' } };
    }) as never;
    s.setItem('tarvenn.v2.lienGroupe', 'g7');
    expect(await utiliserLienGarde(invoquerSuivi, s)).toEqual({
      resultat: { genre: 'message', texte: 'Vous avez rejoint le groupe.', fil: 'ouvert:c3' },
      depuisLien: true,
    });
    expect(s.getItem('tarvenn.v2.lienGroupe')).toBeNull();
    expect(envois).toEqual([{ espace: 'compte', methode: 'POST', chemin: '/comptes/v2/liens/utiliser', requete: [], corps: { jeton: 'g7', espace: 'ouvert' } }]);
    expect(await utiliserLienGarde(invoquerSuivi, s)).toEqual({ resultat: null, depuisLien: false });
    expect(envois).toHaveLength(1);
  });
});

describe('application lock', () => {
  test.each([
    ['inconnu', null, true, false, 'erreur'],
    ['inconnu', null, false, false, 'libre'],
    ['inconnu', { defini: true }, true, false, 'verrouille'],
    ['inconnu', { defini: false, verrouille: false }, true, false, 'libre'],
    ['verrouille', { defini: false }, true, true, 'verrouille'],
    ['verrouille', null, true, true, 'erreur'],
  ] as const)('from %s with %j (native %s, local protection %s)', (avant, code, natif, locale, attendu) =>
    expect(apresPremiereLecture(avant, code, natif, locale)).toBe(attendu),
  );

  test('return after hiding: 59 s with a 60 s delay does not lock, 60 s does; a recent call keeps it open', () => {
    expect(verrouillerAuRetour(true, 0, 59_000, 60, undefined)).toBe(false);
    expect(verrouillerAuRetour(true, 0, 60_000, 60, undefined)).toBe(true);
    expect(verrouillerAuRetour(true, 10_000, 10_001, 0, undefined)).toBe(true);
    expect(verrouillerAuRetour(true, 10_000, 99_000, 0, 6_000)).toBe(false);
    expect(verrouillerAuRetour(true, 10_000, 99_000, 0, 4_000)).toBe(true);
    expect(verrouillerAuRetour(false, 0, 99_000, 0, undefined)).toBe(false);
  });

  test('device settings, waits and tries', () => {
    expect(lireReglagesAppareil('{"verrou":{"actif":true,"delai":30}}').verrou).toEqual({ actif: true, delai: 60 });
    expect(lireReglagesAppareil('pas du json').verrou).toEqual({ actif: false, delai: 60 });
    expect(lireReglagesAppareil('{"verrou":{"actif":true,"delai":0}}').verrou.delai).toBe(0);
    expect(texteAttente(59_000)).toBe('Réessayer dans 59 s');
    expect(texteAttente(61_000)).toBe('Réessayer dans 2 min');
    expect(texteEssais(1)).toBe('1 essai restant');
    expect(texteEssais(3)).toBe('3 essais restants');
  });

  test.each([
    [{ defini: false, verrouille: false }, 'libre', null],
    [{ defini: true, verrouille: false }, 'libre', '1'],
    [{ defini: true, verrouille: true }, 'verrouille', '1'],
    [null, 'verrouille', '1'],
  ] as const)('after the SMS sign-in over the lock, %j gives %s (offer flag %s)', (code, etat, drapeau) => {
    const s = new Memoire();
    s.setItem('tarvenn.v2.protectionProposee', '1');
    expect(apresReconnexionSms(code, s)).toBe(etat);
    expect(s.getItem('tarvenn.v2.protectionProposee')).toBe(drapeau);
  });
});

describe('spaces and the door', () => {
  test('spaces in order, labels and transport', () => {
    expect(listerEspaces(true, 'Cabinet Lemaout', true, [{ id: 'k1', nom: 'Cabinet Kerbrat' }])).toEqual([
      { id: 'cabinet', libelle: 'Cabinet Lemaout', genre: 'cabinet' },
      { id: 'client-k1', libelle: 'Client de Cabinet Kerbrat', genre: 'client' },
      { id: 'personnel', libelle: 'Personnel', genre: 'personnel' },
    ]);
    expect(listerEspaces(true, '', false)[0].libelle).toBe('Mon cabinet');
    expect(espaceInitial(false)).toBe('personnel');
    expect(transportEspace(true, 'cabinet')).toBe('poste');
    expect(transportEspace(true, 'personnel')).toBe('compte');
    expect(transportEspace(false, 'cabinet')).toBe('compte');
  });

  test.each([
    [true, false, null, null, 'rien'],
    [false, null, null, null, 'rien'],
    [false, false, null, null, 'accueil'],
    [false, true, 'compte', null, 'usage'],
    [false, true, 'compte', 'personnel', 'rien'],
    [false, true, 'cabinet', null, 'rien'],
  ] as const)('door: station %s, session %s, level %s, use %s', (poste, session, niveau, usage, attendu) =>
    expect(choixPorte(poste, session, niveau, usage)).toBe(attendu),
  );
});

describe('the lines of the station', () => {
  const standard = (etat: string, detail: string | null = null) => ({ configure: true, etat, detail });
  const compte = (etat: string, detail: string | null = null) => ({ compteSip: { configure: true }, inscription: { etat, detail } });
  test.each([
    // Neither paired nor given an outside account: never "Disponible".
    ['nothing configured', { standard: { configure: false, etat: 'non_configure' } }, 'Non relié'],
    ['an account left unconfigured reads as nothing configured', { compteSip: { configure: false }, inscription: { etat: 'echec' } }, 'Non relié'],
    ['a registered switch', { standard: standard('inscrit') }, null],
    ['a starting switch', { standard: standard('demarrage') }, 'Connexion au standard…'],
    ['a switch without engine', { standard: standard('moteur_absent', 'Moteur absent') }, 'Déconnecté du standard'],
    ['an account refused', compte('echec', 'Refusé'), 'Ligne directe déconnectée'],
    ['the switch first when both are down', { standard: standard('echec'), ...compte('inscription') }, 'Déconnecté du standard'],
    ['the account when the switch is up', { standard: standard('inscrit'), ...compte('inscription') }, 'Connexion de la ligne directe…'],
  ])('%s', (_cas, instantane, texte) => {
    expect(statutLigne(instantane)?.texte ?? null).toBe(texte);
  });

  test('the detail travels with the state', () => {
    expect(lignesConfigurees({ standard: standard('echec', '  Le standard ne répond pas. '), ...compte('inscrit') })).toEqual([
      { genre: 'standard', etat: 'deconnecte', detail: 'Le standard ne répond pas.' },
      { genre: 'compte', etat: 'connecte', detail: null },
    ]);
  });

  // Each case: the snapshots in order, then what was told at each.
  test.each([
    ['a loss told with its reason, not the state found at start', [standard('inscrit'), standard('echec', 'Le standard ne répond pas.')], [[], ['Déconnecté du standard : Le standard ne répond pas.']]],
    ['a return through its registration told once, when registered', [standard('echec'), standard('inscription'), standard('inscrit'), standard('inscrit')], [[], [], ['Connecté au standard.'], []]],
    ['a reason that changes while down, and an engine stopped then failing, tell nothing more', [standard('inscrit'), standard('moteur_absent', 'Le moteur SIP s’est arrêté.'), standard('echec', 'Autre raison.')], [[], ['Déconnecté du standard : Le moteur SIP s’est arrêté.'], []]],
    ['a line still registering at start is first told from its first settled state on', [standard('demarrage'), standard('echec'), standard('inscrit')], [[], [], ['Connecté au standard.']]],
    ['the outside account, without a reason', [compte('inscrit'), compte('echec'), compte('inscrit')], [[], ['Ligne directe déconnectée.'], ['Ligne directe connectée.']]],
  ])('%s', (_cas, suite, attendus) => {
    let etats: EtatsLignes | null = null;
    const dits = suite.map((i) => {
      const r = annoncesLignes(etats, lignesConfigurees('configure' in i ? { standard: i } : i));
      etats = r.etats;
      return r.textes;
    });
    expect(dits).toEqual(attendus);
  });
});

describe('the feature notice', () => {
  test.each([
    ['Le carnet', 'ms', "Le carnet n'est pas encore disponible sur votre service.", 'Il arrivera'],
    ['La démo de Qor', 'fs', "La démo de Qor n'est pas encore disponible sur votre service.", 'Elle arrivera'],
    ['Les sujets de groupe', 'mp', 'Les sujets de groupe ne sont pas encore disponibles sur votre service.', 'Ils arriveront'],
    ['Les communautés', 'fp', 'Les communautés ne sont pas encore disponibles sur votre service.', 'Elles arriveront'],
  ] as const)('%s agrees (%s)', (quoi, accord, ligne, debut) => {
    expect(texteNonDisponible(quoi, accord)).toEqual([ligne, `${debut} avec une prochaine mise à jour du service, sans réinstaller l'app.`]);
  });
});

describe('what the page keeps per call', () => {
  test('the ids of calls gone from the snapshot leave the sets and maps keyed by call id', () => {
    const ouverts = new Set(['a1', 'a2', 'a3']);
    const modes = new Map([
      ['a1', 'ecoute'],
      ['a3', 'souffle'],
    ]);
    const appels = [{ id: 'a3' }, { id: 'a4' }];
    oublierAppelsPartis(ouverts, appels);
    oublierAppelsPartis(modes, appels);
    expect([...ouverts]).toEqual(['a3']);
    expect([...modes.keys()]).toEqual(['a3']);
    oublierAppelsPartis(ouverts, undefined);
    expect(ouverts.size).toBe(0);
  });
});

describe('files set aside', () => {
  test('each file says what was reset and where its copy lies; ill-formed entries are left out', () => {
    const liste = lireFichiersMisDeCote([
      { fichier: 'reglages.json', copie: '/d/reglages.illisible' },
      { fichier: 'historique.kzv' },
      null,
      { fichier: 'autre.bin', copie: '/d/autre-2.illisible' },
    ]);
    expect(liste.map(texteFichierMisDeCote)).toEqual([
      'Illisible, remis à zéro : vos réglages. Une copie est gardée dans /d/reglages.illisible.',
      'Illisible, remis à zéro : le fichier autre.bin. Une copie est gardée dans /d/autre-2.illisible.',
    ]);
    expect(lireFichiersMisDeCote('x')).toEqual([]);
  });

  test('a file that does not read is said left in place, with why, and nothing written over it', () => {
    const liste = lireFichiersMisDeCote([
      { fichier: 'historique.kzv', copie: '/d/historique.kzv', laisse: 'accès refusé' },
      { fichier: 'notes.kzv', copie: '/d/notes.kzv', laisse: 5 },
    ]);
    expect(liste.map(texteFichierMisDeCote)).toEqual([
      'Illisible, laissé en place : l’historique des appels (Récents) (accès refusé, /d/historique.kzv). Rien n’y ' +
        'est enregistré tant qu’il ne se lit pas : rendez-le lisible, puis relancez Tarvenn Phone.',
    ]);
  });

  test('the personal space\'s files say what comes back and what cannot', () => {
    const textes = lireFichiersMisDeCote([
      { fichier: 'historique-0123456789abcdef.bin', copie: '/d/e2e/historique-0123456789abcdef.illisible' },
      { fichier: 'etat.bin', copie: '/d/e2e/etat.illisible' },
      { fichier: 'appareil.json', copie: '/d/appareil.illisible' },
    ]).map(texteFichierMisDeCote);
    expect(textes[0]).toBe(
      'Illisible, remis à zéro : les messages enregistrés de l’espace Personnel. Ceux que le service garde encore sont ' +
        'relus ; les autres s’affichent « Message illisible ». Une copie est gardée dans /d/e2e/historique-0123456789abcdef.illisible.',
    );
    expect(textes[1]).toBe(
      'Illisible, remis à zéro : l’état de l’espace Personnel sur cet ordinateur (à relier de nouveau). Une copie est ' +
        'gardée dans /d/e2e/etat.illisible.',
    );
    // Left in place, it needs only to read again: only that advice is given.
    const laisse = texteFichierMisDeCote({ fichier: 'etat.bin', copie: '/d/e2e/etat.bin', laisse: 'accès refusé' });
    expect(laisse).toContain('rendez-le lisible, puis relancez');
    expect(laisse).not.toContain('à relier de nouveau');
    const perdus = (n: unknown) =>
      lireFichiersMisDeCote([{ fichier: 'historique-0123456789abcdef.bin', copie: '/d/h.illisible', messagesPerdus: n }]).map(
        texteFichierMisDeCote,
      )[0];
    expect(perdus(5)).toMatch(/^Illisible, remis à zéro : les messages enregistrés de l’espace Personnel \(5 messages perdus\)\. Ceux que/);
    expect(perdus(1)).toContain('Personnel (1 message perdu). Ceux');
    for (const faux of [0, -2, 1.5, '3', null]) expect(perdus(faux)).toBe(perdus(undefined));
    expect(textes[2]).toContain('l’identifiant de cet ordinateur auprès du standard');
  });

  test('files told later join those shown, each copy once', () => {
    const a = { fichier: 'notes.kzv', copie: '/d/notes.illisible' };
    const b = { fichier: 'notes.kzv', copie: '/d/notes-2.illisible' };
    const montres = ajouterFichiersMisDeCote([], [a]);
    expect(ajouterFichiersMisDeCote(montres, [])).toBe(montres);
    expect(ajouterFichiersMisDeCote(montres, [a, b])).toEqual([a, b]);
  });
});

describe('the journal entry bound', () => {
  test('a huge text is cut before it is sent, never inside a surrogate pair', () => {
    expect(borner('court')).toBe('court');
    expect(borner('x'.repeat(1 << 20))).toHaveLength(longueurMaxEntree);
    const paire = 'x'.repeat(longueurMaxEntree - 1) + '😀' + 'y';
    expect(borner(paire)).toBe('x'.repeat(longueurMaxEntree - 1));
  });
});
