// A second MLS member run by Node for the interoperability test: one JSON request per line on
// stdin, one JSON answer per line on stdout. Byte strings travel as lower-case hex.
import { createInterface } from "node:readline";

// ts-mls loads its @noble provider from its index, hence @noble/hashes in package.json.
import {
  acceptAll,
  createApplicationMessage,
  createCommit,
  createGroup,
  decodeMlsMessage,
  defaultCapabilities,
  defaultLifetime,
  emptyPskIndex,
  encodeMlsMessage,
  generateKeyPackage,
  getCiphersuiteFromName,
  getCiphersuiteImpl,
  joinGroup,
  mlsExporter,
  processMessage,
} from "ts-mls";

const suite = await getCiphersuiteImpl(getCiphersuiteFromName("MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"));

const hex = (octets) => Buffer.from(octets).toString("hex");
const octets = (texte) => new Uint8Array(Buffer.from(texte, "hex"));
const encoder = (mls) => hex(encodeMlsMessage({ version: "mls10", ...mls }));
function decoder(texte, format) {
  const decode = decodeMlsMessage(octets(texte), 0);
  if (!decode || decode[0].wireformat !== format) throw new Error(`${format} attendu`);
  return decode[0];
}

let paquet; // our key package and its private keys, until a Welcome uses it
let groupe; // our ClientState

async function nouveauPaquet(identite) {
  const identifiant = { credentialType: "basic", identity: new TextEncoder().encode(identite) };
  paquet = await generateKeyPackage(identifiant, defaultCapabilities(), defaultLifetime, [], suite);
  return encoder({ wireformat: "mls_key_package", keyPackage: paquet.publicPackage });
}

async function commettre(propositions) {
  const resultat = await createCommit(
    { state: groupe, cipherSuite: suite },
    { extraProposals: propositions, ratchetTreeExtension: true },
  );
  groupe = resultat.newState;
  const reponse = { commit: hex(encodeMlsMessage(resultat.commit)) };
  if (resultat.welcome) reponse.bienvenue = encoder({ wireformat: "mls_welcome", welcome: resultat.welcome });
  return reponse;
}

const operations = {
  async paquet({ identite }) {
    return { paquet: await nouveauPaquet(identite) };
  },
  async creer({ groupe: id, identite }) {
    await nouveauPaquet(identite);
    groupe = await createGroup(octets(id), paquet.publicPackage, paquet.privatePackage, [], suite);
    paquet = undefined;
    return {};
  },
  async ajouter({ paquet: texte }) {
    const kp = decoder(texte, "mls_key_package").keyPackage;
    return commettre([{ proposalType: "add", add: { keyPackage: kp } }]);
  },
  async commettre() {
    return commettre([]);
  },
  async retirer({ feuille }) {
    return commettre([{ proposalType: "remove", remove: { removed: feuille } }]);
  },
  async rejoindre({ bienvenue }) {
    const welcome = decoder(bienvenue, "mls_welcome").welcome;
    groupe = await joinGroup(welcome, paquet.publicPackage, paquet.privatePackage, emptyPskIndex, suite);
    paquet = undefined;
    return { feuille: groupe.privatePath.leafIndex, epoque: Number(groupe.groupContext.epoch) };
  },
  async chiffrer({ texte, aad }) {
    const resultat = await createApplicationMessage(
      groupe,
      new TextEncoder().encode(texte),
      suite,
      aad ? octets(aad) : undefined,
    );
    groupe = resultat.newState;
    return { message: encoder({ wireformat: "mls_private_message", privateMessage: resultat.privateMessage }) };
  },
  async recevoir({ message }) {
    const decode = decodeMlsMessage(octets(message), 0);
    if (!decode) throw new Error("message illisible");
    const resultat = await processMessage(decode[0], groupe, emptyPskIndex, acceptAll, suite);
    groupe = resultat.newState;
    if (resultat.kind === "applicationMessage")
      return { type: "application", texte: new TextDecoder().decode(resultat.message) };
    return {
      type: "commit",
      epoque: Number(groupe.groupContext.epoch),
      retire: groupe.groupActiveState.kind === "removedFromGroup",
    };
  },
  async etat() {
    return {
      epoque: Number(groupe.groupContext.epoch),
      feuille: groupe.privatePath.leafIndex,
      authentifiant: hex(groupe.keySchedule.epochAuthenticator),
    };
  },
  async exporter({ etiquette, contexte, longueur }) {
    const secret = await mlsExporter(groupe.keySchedule.exporterSecret, etiquette, octets(contexte), longueur, suite);
    return { secret: hex(secret) };
  },
};

// Requests are handled one at a time, in order.
const lignes = createInterface({ input: process.stdin, terminal: false });
for await (const ligne of lignes) {
  let reponse;
  try {
    const requete = JSON.parse(ligne);
    const operation = operations[requete.op];
    if (!operation) throw new Error(`opération inconnue : ${requete.op}`);
    reponse = { ok: true, ...(await operation(requete)) };
  } catch (e) {
    reponse = { ok: false, erreur: String(e?.message ?? e) };
  }
  process.stdout.write(JSON.stringify(reponse) + "\n");
}
