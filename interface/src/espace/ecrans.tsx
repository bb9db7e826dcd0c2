// The screens of the personal space as the shell opens them by name, and the privacy rows the settings
// embed.
import { enregistrerEcran, enregistrerPiece } from '../contexte/registre';
import { AppareilsRelies } from './AppareilsRelies';
import { CodeSecurite } from './CodeSecurite';
import { LignesEspacePersonnel } from './Confidentialite';
import { Relier } from './Relier';
import { Sauvegarde } from './Sauvegarde';
import { SignalerPersonnel } from './Signaler';
import type { MessageAffiche } from './regles';

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

enregistrerEcran('codeSecurite', (p) => ({
  cle: `e2e:code:${texte(p.conversation)}:${texte(p.contact)}`,
  rendu: () => <CodeSecurite conversation={texte(p.conversation)} contact={texte(p.contact)} />,
}));
enregistrerEcran('codeRecuperation', (p) => ({ cle: 'e2e:sauvegarde', rendu: () => <Sauvegarde code={typeof p.code === 'string' ? p.code : null} /> }));
enregistrerEcran('nouvelAppareil', () => ({ cle: 'e2e:relier', rendu: () => <Relier /> }));
enregistrerEcran('autoriserAppareil', () => ({ cle: 'e2e:appareils', rendu: () => <AppareilsRelies /> }));
enregistrerEcran('signalerPersonnel', (p) => ({
  cle: `e2e:signaler:${texte(p.conversation)}`,
  rendu: () => (
    <SignalerPersonnel nom={texte(p.nom) || 'ce contact'} compte={texte(p.compte)} conversation={texte(p.conversation)} messages={Array.isArray(p.messages) ? (p.messages as MessageAffiche[]) : []} />
  ),
}));
enregistrerPiece('confidentialiteEspace', () => <LignesEspacePersonnel />);
