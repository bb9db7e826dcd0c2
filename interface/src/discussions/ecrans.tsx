// The discussions screens as the shell opens them: the tab root and the thread screen.
import { enregistrerEcran, enregistrerRacine } from '../coquille/registre';
import { Discussions } from './Discussions';
import { Fil } from './Fil';

enregistrerRacine('discussions', () => <Discussions />);
enregistrerEcran('fil', (p) => {
  const cle = String(p.cle ?? '');
  const mobile = typeof p.mobile === 'string' && p.mobile ? p.mobile : null;
  const sujet = typeof p.sujet === 'string' && p.sujet ? p.sujet : null;
  return { cle: sujet ? `fil:${cle}:sujet:${sujet}` : `fil:${cle}`, rendu: () => <Fil cle={cle} mobile={mobile} /> };
});
