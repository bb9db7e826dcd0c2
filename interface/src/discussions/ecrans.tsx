// The discussions screens as the shell opens them: the thread screen and the message requests (the tab's root
// comes with the shell).
import { enregistrerEcran } from '../coquille/registre';
import { Demandes } from './Demandes';
import { Fil } from './Fil';
import { FilPersonnel } from './FilPersonnel';
import { FilService } from './FilService';
import { conversationService } from './fils';

enregistrerEcran('fil', (p) => {
  const cle = String(p.cle ?? '');
  const mobile = typeof p.mobile === 'string' && p.mobile ? p.mobile : null;
  const sujet = typeof p.sujet === 'string' && p.sujet ? p.sujet : null;
  const nom = typeof p.nom === 'string' && p.nom ? p.nom : null;
  if (p.personnel === true && cle.startsWith('groupe:')) {
    const membres = Array.isArray(p.membres) ? p.membres.filter((x): x is string => typeof x === 'string') : null;
    return { cle: `fil:${cle}`, rendu: () => <FilPersonnel conversation={cle.slice('groupe:'.length)} membres={membres} nomDonne={nom} /> };
  }
  const cleEcran = sujet ? `fil:${cle}:sujet:${sujet}` : `fil:${cle}`;
  if (conversationService(cle)) return { cle: cleEcran, rendu: () => <FilService key={cle} cle={cle} nomDonne={nom} /> };
  return { cle: cleEcran, rendu: () => <Fil cle={cle} mobile={mobile} /> };
});
enregistrerEcran('demandes', () => ({ cle: 'demandes', rendu: () => <Demandes /> }));
