// The settings screens as the shell opens them by name.
import { PorteFonction } from '../contexte/PorteFonction';
import { enregistrerEcran } from '../contexte/registre';
import { IndexReglages, PosteEtStandard } from './Index';
import { estSection } from './reglages';
import { Section } from './sections/Section';
import { CodeTarvenn, ProtegerTarvenn } from './vie/CodeTarvenn';
import { Confidentialite } from './vie/Confidentialite';
import { Favoris } from './vie/Favoris';
import { MessageAbsence } from './vie/MessageAbsence';
import { NePasDeranger } from './vie/NePasDeranger';
import { NotesAMoi } from './vie/NotesAMoi';
import { Rappel } from './vie/Rappel';
import { Etiquettes, ReponsesRapides } from './vie/Reponses';

enregistrerEcran('reglages', () => ({ cle: 'reglages', rendu: () => <IndexReglages /> }));
enregistrerEcran('posteEtStandard', (p) => {
  const section = p.section;
  // A pairing code brought from elsewhere (joining a firm) is sent by the pairing form at once.
  const code = section === 'reception' && typeof p.code === 'string' ? p.code : undefined;
  if (estSection(section)) return { cle: `reglages:poste:${section}`, rendu: () => <Section id={section} code={code} /> };
  return { cle: 'reglages:poste', rendu: () => <PosteEtStandard /> };
});
enregistrerEcran('confidentialite', () => ({ cle: 'reglages:confidentialite', rendu: () => <Confidentialite /> }));
enregistrerEcran('nePasDeranger', () => ({
  cle: 'reglages:nePasDeranger',
  rendu: () => (
    <PorteFonction fonction="nePasDeranger" quoi="Le mode Ne pas déranger" accord="ms" titre="Ne pas déranger">
      <NePasDeranger />
    </PorteFonction>
  ),
}));
enregistrerEcran('absence', () => ({
  cle: 'reglages:absence',
  rendu: () => (
    <PorteFonction fonction="absence" quoi="Le message d'absence" accord="ms" titre="Message d'absence">
      <MessageAbsence />
    </PorteFonction>
  ),
}));
enregistrerEcran('protegerTarvenn', () => ({ cle: 'reglages:proteger', rendu: () => <ProtegerTarvenn /> }));
enregistrerEcran('verrou', (p) => ({
  cle: 'reglages:verrou',
  rendu: () => <CodeTarvenn apres={typeof p.apres === 'function' ? (p.apres as () => void) : undefined} />,
  pleinEcran: true,
}));
enregistrerEcran('reponsesRapides', () => ({ cle: 'reglages:reponsesRapides', rendu: () => <ReponsesRapides /> }));
enregistrerEcran('etiquettes', () => ({ cle: 'reglages:etiquettes', rendu: () => <Etiquettes /> }));
enregistrerEcran('favoris', () => ({ cle: 'reglages:favoris', rendu: () => <Favoris /> }));
enregistrerEcran('notesAMoi', () => ({ cle: 'reglages:notes', rendu: () => <NotesAMoi />, pleinEcran: true }));
enregistrerEcran('rappel', (p) => {
  const message = typeof p.message === 'string' ? p.message : '';
  const extrait = typeof p.extrait === 'string' ? p.extrait : '';
  return { cle: `reglages:rappel:${message}`, rendu: () => <Rappel message={message} extrait={extrait} /> };
});
