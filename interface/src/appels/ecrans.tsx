// The calls screens as the shell opens them: the tab root, the embedded desktop pad, the pad screen,
// the call screen and the transfer and invitation screens.
import { useCoquille } from '../contexte/contexte';
import { enregistrerEcran, enregistrerPiece, enregistrerRacine } from '../contexte/registre';
import { EcranAppel } from './EcranAppel';
import { OngletAppels } from './OngletAppels';
import { Pave, PetitClavier } from './Pave';
import { EnDirect, Superviser } from './Supervision';
import { Transferer } from './Transferer';

function EcranClavier({ numero }: { numero: string }) {
  const c = useCoquille();
  // Shown as the sheet on desktop it is the small pad; anywhere else the full pad.
  if (c.bureau && c.nav.feuille?.cle === 'clavier') return <PetitClavier initial={numero} />;
  return <Pave initial={numero} feuille={c.nav.feuille?.cle === 'clavier'} />;
}

enregistrerRacine('appels', () => <OngletAppels />);
enregistrerPiece('clavierBureau', () => <Pave />);
enregistrerEcran('clavier', (p) => ({ cle: 'clavier', rendu: () => <EcranClavier numero={typeof p.numero === 'string' ? p.numero : ''} /> }));
enregistrerEcran('appel', (p) => ({ cle: `appel:${String(p.id)}`, rendu: () => <EcranAppel id={String(p.id)} /> }));
enregistrerEcran('transferer', (p) =>
  p.mode === 'inviter'
    ? { cle: `inviter:${String(p.id)}`, rendu: () => <Transferer id={String(p.id)} mode="inviter" /> }
    : { cle: `transferer:${String(p.id)}`, rendu: () => <Transferer id={String(p.id)} mode="transferer" /> },
);
enregistrerEcran('enDirect', () => ({ cle: 'enDirect', rendu: () => <EnDirect /> }));
enregistrerEcran('superviser', (p) => ({ cle: `superviser:${String(p.appel)}`, rendu: () => <Superviser poste={String(p.appel)} /> }));
